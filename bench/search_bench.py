#!/usr/bin/env python3
"""Times the listing, search and tag routes of a release ossel-sidecar against ripgrep and find
on generated vaults, all in one run with a warm cache, and prints medians, ratios and the
server's resident memory.

    bench/search_bench.py --sidecar build-bench/server/ossel-sidecar [--sizes 1000,10000,50000]

Vaults are generated once with make-vault into bench/vaults/ (git-ignored) and reused.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import secrets
import shlex
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_VAULT = os.environ.get("MAKE_VAULT", "/work/shared/tools/make-vault")


def make_vault(n):
    """The cached vault for n notes and the needle count make-vault reported for it."""
    out = os.path.join(HERE, "vaults", f"v{n}")
    summary = out + ".summary"
    if not (os.path.isdir(out) and os.path.isfile(summary)):
        os.makedirs(os.path.dirname(out), exist_ok=True)
        line = subprocess.run([MAKE_VAULT, "--notes", str(n), "--out", out, "--force"], check=True,
                              capture_output=True, text=True).stdout
        with open(summary, "w") as f:
            f.write(line)
    with open(summary) as f:
        text = f.read()
    m = re.search(r"needle=quokka:(\d+)", text)
    return out, int(m.group(1)), text.strip()


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    """A copy of the sidecar in a scratch app root whose notes_folder is the vault."""

    def __init__(self, binary, vault):
        self.root = tempfile.mkdtemp(prefix="ossel-bench-")
        exe = os.path.join(self.root, "ossel-sidecar")
        shutil.copy2(binary, exe)
        os.makedirs(os.path.join(self.root, "data"))
        with open(os.path.join(self.root, "data", "state.json"), "w") as f:
            json.dump({"notes_folder": vault}, f)
        home = os.path.join(self.root, "home")
        self.token = secrets.token_hex(32)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   RIVIZOZ_BASE_OVERRIDE=f"http://127.0.0.1:{closed_port()}", OSSEL_TOKEN=self.token)
        self.errors = open(os.path.join(self.root, "stderr.log"), "w+")
        self.proc = subprocess.Popen([exe, "--port", "0"], stdout=subprocess.PIPE, stderr=self.errors,
                                     env=env, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"127\.0\.0\.1:(\d+)", line)
        if not m:
            raise SystemExit(f"sidecar did not start: {line!r}")
        self.port = int(m.group(1))

    def get(self, path, parse=True):
        # A fresh connection each time: the server drops idle keep-alive connections after a few
        # seconds, and the baselines run in between. Connecting on loopback costs well under 1 ms.
        conn = http.client.HTTPConnection("127.0.0.1", self.port)
        try:
            conn.request("GET", path, headers={"Authorization": f"Bearer {self.token}"})
            res = conn.getresponse()
        except (ConnectionError, http.client.HTTPException) as e:
            self.errors.seek(0)
            raise SystemExit(f"GET {path}: {e!r}; server exit {self.proc.poll()}; its errors:\n{self.errors.read()}")
        body = res.read()
        conn.close()
        if res.status != 200:
            raise SystemExit(f"GET {path}: {res.status} {body[:200]!r}")
        return json.loads(body) if parse else body  # timed runs leave the client's parsing out

    def status(self, key):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])  # kB
        return 0

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def median_time(fn, runs):
    fn()  # warm the cache and the code paths
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times) * 1000.0


def run_quiet(cmd):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def bench(binary, n, runs):
    vault, needle, summary = make_vault(n)
    print(f"\n== {n} notes: {summary}")
    srv = Server(binary, vault)
    try:
        time.sleep(0.3)
        idle_kb = srv.status("VmRSS")
        tags = srv.get("/tags")["tags"]
        tag = tags[0][0].lstrip("#")
        quokka = srv.get("/search?q=quokka&limit=100000")["results"]
        check = "ok" if len(quokka) == needle else "MISMATCH"
        print(f"quokka hits: {len(quokka)} (make-vault says {needle}) {check}; tags: {len(tags)}, "
              f"most used #{tag} ({tags[0][1]})")

        rg = {}
        for word in ("plan", "quokka", tag):
            rg[word] = (median_time(lambda: run_quiet(["rg", "-i", "-F", "-c", "--glob", "*.md", word, vault]), runs),
                        median_time(lambda: run_quiet(["rg", "-j1", "-i", "-F", "-c", "--glob", "*.md", word, vault]),
                                    runs))
        find_ms = median_time(lambda: run_quiet(["find", vault, "-name", "*.md"]), runs)
        # All-words baseline: ripgrep lists the files holding the first word, a second ripgrep
        # counts the other word in just those (the nearest it comes to "every word, any order").
        q = shlex.quote(vault)
        both = (f"rg -l -0 -i -F --glob '*.md' plan {q} | xargs -0 -r rg -i -F -c quokka",
                f"rg -j1 -l -0 -i -F --glob '*.md' plan {q} | xargs -0 -r rg -j1 -i -F -c quokka")
        rg["plan quokka"] = tuple(
            median_time(lambda: subprocess.run(cmd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), runs)
            for cmd in both)

        # Peak memory while searching: VmHWM before any listing builds its reply.
        sampled = [0]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                sampled[0] = max(sampled[0], srv.status("VmRSS"))
                time.sleep(0.002)

        sampler = threading.Thread(target=sample)
        sampler.start()
        rows = []
        for label, path, word in (("search plan", "/search?q=plan", "plan"),
                                  ("search quokka", "/search?q=quokka", "quokka"),
                                  (f"search #{tag}", "/search?q=" + urllib.parse.quote("#" + tag), tag),
                                  ("words quokka plan", "/search?all_words=1&q=quokka%20plan", "plan quokka")):
            ms = median_time(lambda: srv.get(path, parse=False), runs)
            rows.append((label, ms, rg[word][0], rg[word][1], "rg | rg" if " " in word else "rg"))
        stop.set()
        sampler.join()
        search_peak_kb = max(sampled[0], srv.status("VmHWM"))
        tags_ms = median_time(lambda: srv.get("/tags", parse=False), runs)
        rows.append(("tags", tags_ms, rg["plan"][0], rg["plan"][1], "rg plan"))
        notes_ms = median_time(lambda: srv.get("/notes", parse=False), runs)

        print(f"{'request':<22}{'ms':>9}{'rg -j2':>9}{'rg -j1':>9}{'ratio':>8}{'vs -j1':>8}")
        for label, ms, rg2, rg1, against in rows:
            print(f"{label:<22}{ms:>9.1f}{rg2:>9.1f}{rg1:>9.1f}{ms / rg2:>8.2f}{ms / rg1:>8.2f}   (against {against})")
        print(f"{'notes':<22}{notes_ms:>9.1f}{'find':>9}{find_ms:>9.1f}{notes_ms / find_ms:>8.2f}")
        print(f"server VmRSS: idle {idle_kb / 1024:.1f} MB, peak while searching {search_peak_kb / 1024:.1f} MB, "
              f"after all requests {srv.status('VmRSS') / 1024:.1f} MB")
    finally:
        srv.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sidecar", required=True)
    ap.add_argument("--sizes", default="1000,10000,50000")
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    if not shutil.which("rg"):
        raise SystemExit("ripgrep (rg) is needed for the baseline")
    for n in (int(x) for x in args.sizes.split(",")):
        bench(os.path.abspath(args.sidecar), n, args.runs)


if __name__ == "__main__":
    sys.exit(main())
