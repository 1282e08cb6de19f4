#!/usr/bin/env python3
"""Times the desktop program's start: launch -> server spawned -> interface drawn in the window.

Baseline from the same run: the server alone, launch -> listening. A first start uses fresh per-user
folders (no web view cache, no stored state); a later start reuses the folders of an earlier run.
It also prints the start step by step on one timeline: the shell's and the page's own
moments ("[ossel-next] moment <ms since the epoch> <what>"), each as ms since launch.
Needs an X display (run it under xvfb-run; bench/launch_bench.sh does).
"""
import argparse
import os
import re
import select
import sys
import shutil
import statistics
import subprocess
import tempfile
import time


MOMENT = re.compile(rb"\[ossel-next\] moment (\d+(?:\.\d+)?) ([^\n]+)\n")


def timed_marks(cmd, env, marks, limit_s=60.0, moments=None):
    """Starts cmd and returns {mark: seconds since start} for the first output holding each mark.

    Reads raw chunks, not lines: the web view writes console messages without a line end. When
    `moments` is a dict, the reported moments go into it as {what: seconds since launch}."""
    launched_at = time.time()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen, text = {}, b""
    try:
        while len(seen) < len(marks) and time.monotonic() - start < limit_s:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            text += chunk
            now = time.monotonic() - start
            for m in marks:
                if m not in seen and m.encode() in text:
                    seen[m] = now
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if moments is not None:
        for at, what in MOMENT.findall(text):
            moments.setdefault(what.decode(), float(at) / 1000 - launched_at)
    missing = [m for m in marks if m not in seen]
    if missing:
        print(f"not seen within {limit_s:.0f} s: {missing}; output: {text[-400:]!r}", file=sys.stderr)
    return seen


def isolated_env(root):
    env = dict(os.environ)
    for name in ("home", "data", "config", "cache"):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    env.update(HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               RIVIZOZ_BASE_OVERRIDE="http://127.0.0.1:9")
    return env


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder holding ossel-next and ossel-sidecar")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--compare", help="another build's folder, started in turn with --bin in every run "
                                      "(an earlier build, to compare both at the same moment of a busy machine)")
    a = ap.parse_args()

    marks = ["sidecar spawned", "page committed", "page loaded", "interface drawn"]
    builds = [a.bin] + ([a.compare] if a.compare else [])
    cold = {b: {} for b in builds}
    warm = {b: {} for b in builds}
    steps = {"first start": {}, "later start": {}}  # of --bin only

    def desktop(binary, root, into, step_runs=None):
        env = isolated_env(root)
        env["OSSEL_REPORT_DRAWN"] = "1"
        moments = {}
        t = timed_marks([os.path.join(binary, "ossel-next")], env, marks, moments=moments)
        for m in marks:
            into.setdefault(m, []).append(t.get(m, float("nan")))
        if step_runs is not None:
            for what, at in moments.items():
                step_runs.setdefault(what, []).append(at)

    with open("/proc/loadavg") as f:
        print(f"machine load at the start (1, 5, 15 min): {' '.join(f.read().split()[:3])} on {os.cpu_count()} cores")
    server = []
    # A start of the day: the folders from an earlier run (web view caches, vault seeded), one set per build.
    warm_roots = {b: tempfile.mkdtemp(prefix="ossel-launch-warm-") for b in builds}
    try:
        for b in builds:
            desktop(b, warm_roots[b], {})  # the first start, not counted
        for run in range(a.runs):
            root = tempfile.mkdtemp(prefix="ossel-launch-")
            try:
                env = isolated_env(root)
                env["OSSEL_TOKEN"] = "bench"
                s = timed_marks([os.path.join(a.bin, "ossel-sidecar"), "--port", "0"], env, ["listening on"])
                server.append(s.get("listening on", float("nan")))
            finally:
                shutil.rmtree(root, ignore_errors=True)
            # Builds take turns going first, so neither always meets the machine as the other left it.
            for b in builds if run % 2 == 0 else builds[::-1]:
                own = b == a.bin
                # A first start: fresh folders, empty caches, the vault seeded.
                root = tempfile.mkdtemp(prefix="ossel-launch-")
                try:
                    desktop(b, root, cold[b], steps["first start"] if own else None)
                finally:
                    shutil.rmtree(root, ignore_errors=True)
                desktop(b, warm_roots[b], warm[b], steps["later start"] if own else None)
    finally:
        for root in warm_roots.values():
            shutil.rmtree(root, ignore_errors=True)

    def row(name, xs):
        ms = [x * 1000 for x in xs]
        print(f"{name:<44} median {statistics.median(ms):8.1f} ms   max {max(ms):8.1f} ms   ({len(ms)} runs)")

    with open("/proc/loadavg") as f:
        print(f"machine load at the end (1, 5, 15 min): {' '.join(f.read().split()[:3])} on {os.cpu_count()} cores")
    row("baseline: server alone, launch -> listening", server)
    for b in builds:
        print(f"launch figures, binaries from {b}")
        for name, runs in (("first start", cold[b]), ("later start", warm[b])):
            row(f"{name}: launch -> server spawned", runs["sidecar spawned"])
            row(f"{name}: launch -> page loaded", runs["page loaded"])
            row(f"{name}: launch -> interface drawn", runs["interface drawn"])
    for name, by_step in steps.items():
        print(f"{name} of {a.bin}, step by step (ms since launch, median of the runs that reported the step):")
        for what, ats in sorted(by_step.items(), key=lambda kv: statistics.median(kv[1])):
            ms = [x * 1000 for x in ats]
            print(f"  {statistics.median(ms):8.1f}  (min {min(ms):7.1f}, max {max(ms):7.1f})  {what}")


if __name__ == "__main__":
    main()
