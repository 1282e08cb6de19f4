#!/usr/bin/env python3
"""Times the desktop program's start: launch -> server spawned -> interface drawn in the window.

Baseline from the same run: the server alone, launch -> listening. Each run uses fresh per-user
folders, so the web view starts cold (no cache) every time, as on a first start of the day.
Needs an X display (run it under xvfb-run; bench/launch_bench.sh does).
"""
import argparse
import os
import select
import sys
import shutil
import statistics
import subprocess
import tempfile
import time


def timed_marks(cmd, env, marks, limit_s=60.0):
    """Starts cmd and returns {mark: seconds since start} for the first output holding each mark.

    Reads raw chunks, not lines: the web view writes console messages without a line end."""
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
    a = ap.parse_args()

    marks = ["sidecar spawned", "page committed", "page loaded", "interface drawn"]

    def desktop(root, into):
        env = isolated_env(root)
        env["OSSEL_REPORT_DRAWN"] = "1"
        t = timed_marks([os.path.join(a.bin, "ossel-next")], env, marks)
        for m in marks:
            into.setdefault(m, []).append(t.get(m, float("nan")))

    with open("/proc/loadavg") as f:
        print(f"machine load at the start (1, 5, 15 min): {' '.join(f.read().split()[:3])} on {os.cpu_count()} cores")
    server, cold, warm = [], {}, {}
    # A start of the day: the folders from an earlier run (web view caches, vault seeded).
    warm_root = tempfile.mkdtemp(prefix="ossel-launch-warm-")
    try:
        desktop(warm_root, {})  # the first start, not counted
        for _ in range(a.runs):
            root = tempfile.mkdtemp(prefix="ossel-launch-")
            try:
                env = isolated_env(root)
                env["OSSEL_TOKEN"] = "bench"
                s = timed_marks([os.path.join(a.bin, "ossel-sidecar"), "--port", "0"], env, ["listening on"])
                server.append(s.get("listening on", float("nan")))
            finally:
                shutil.rmtree(root, ignore_errors=True)
            # A first start: fresh folders, empty caches, the vault seeded.
            root = tempfile.mkdtemp(prefix="ossel-launch-")
            try:
                desktop(root, cold)
            finally:
                shutil.rmtree(root, ignore_errors=True)
            desktop(warm_root, warm)
    finally:
        shutil.rmtree(warm_root, ignore_errors=True)

    def row(name, xs):
        ms = [x * 1000 for x in xs]
        print(f"{name:<44} median {statistics.median(ms):8.1f} ms   max {max(ms):8.1f} ms   ({len(ms)} runs)")

    print(f"launch figures, binaries from {a.bin}")
    with open("/proc/loadavg") as f:
        print(f"machine load at the end (1, 5, 15 min): {' '.join(f.read().split()[:3])} on {os.cpu_count()} cores")
    row("baseline: server alone, launch -> listening", server)
    for name, runs in (("first start", cold), ("later start", warm)):
        row(f"{name}: launch -> server spawned", runs["sidecar spawned"])
        row(f"{name}: launch -> page loaded", runs["page loaded"])
        row(f"{name}: launch -> interface drawn", runs["interface drawn"])


if __name__ == "__main__":
    main()
