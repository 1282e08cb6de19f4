#!/usr/bin/env python3
"""Memory and idle processor time of the desktop program, per process of its whole tree.

Starts ossel-next from --bin with fresh per-user folders (a first start: the splash), waits until the
interface is drawn and then --idle seconds, and reads the proportional set size (PSS) of the shell,
the web and network processes and the server from /proc/<pid>/smaps_rollup, plus the processor
time each used during the last seconds of the wait. Then it opens the Welcome note with the keyboard
(the first press of Notes, a click sent through the X test extension) and measures again.

Baseline from the same run: the server alone, started the same way, after the same wait.
Needs an X display (bench/pss_bench.sh runs it under xvfb-run).
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

from launch_bench import isolated_env  # the same fresh per-user folders

CPU_WINDOW_S = 5.0
# The desktop window's height on a first start (shell/src/identity.h).
WINDOW_HEIGHT = 780
TICKS = os.sysconf("SC_CLK_TCK")


def wait_for(proc, mark, limit_s=60.0):
    """Reads the program's output until `mark` shows; answers the output so far."""
    start, text = time.monotonic(), b""
    while time.monotonic() - start < limit_s:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if not ready:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        text += chunk
        if mark.encode() in text:
            return text
    raise RuntimeError(f"not seen within {limit_s:.0f} s: {mark!r}; output: {text[-400:]!r}")


def children(pid):
    """Every process below `pid`, by their parent ids."""
    parent = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parent[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    found, frontier = [], [pid]
    while frontier:
        p = frontier.pop()
        kids = [c for c, pp in parent.items() if pp == p]
        found += kids
        frontier += kids
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def sample(root_pid, idle_s):
    """PSS (MiB) and processor use (% of one core over the last CPU_WINDOW_S) per process."""
    time.sleep(max(0.0, idle_s - CPU_WINDOW_S))
    pids = [root_pid] + children(root_pid)
    before = {p: cpu_ticks(p) for p in pids}
    t0 = time.monotonic()
    time.sleep(CPU_WINDOW_S)
    spent = time.monotonic() - t0
    rows = []
    for p in pids:
        cpu = 100.0 * (cpu_ticks(p) - before[p]) / TICKS / spent
        rows.append((name_of(p), p, pss_kib(p) / 1024.0, cpu))
    return rows


class Keyboard:
    """Key presses through the X test extension, to the window under the pointer."""

    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("no X display")

    def point_at(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def click(self, x, y):
        self.point_at(x, y)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XFlush(self.dpy)
        time.sleep(0.15)

    def press(self, *names):
        codes = [self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(n.encode())) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.x11.XFlush(self.dpy)
        time.sleep(0.15)

    def type(self, text):
        for ch in text:
            self.press(ch)


def show(title, rows):
    print(title)
    total = 0.0
    for name, pid, mib, cpu in rows:
        total += mib
        print(f"  {name:<22} pid {pid:<8} PSS {mib:8.1f} MiB   processor {cpu:5.1f} % of a core")
    print(f"  {'total':<35} PSS {total:8.1f} MiB")


def shot(folder, name):
    """A screenshot, to see what was measured (imagemagick's import)."""
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, f"{name}.png")], check=False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder holding ossel-next and ossel-sidecar")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds to wait before measuring")
    ap.add_argument("--shots", help="folder for a screenshot of the display after each measurement")
    a = ap.parse_args()

    with open("/proc/loadavg") as f:
        print(f"machine load (1, 5, 15 min): {' '.join(f.read().split()[:3])} on {os.cpu_count()} cores")

    root = tempfile.mkdtemp(prefix="ossel-pss-")
    try:
        env = isolated_env(root)
        env["OSSEL_TOKEN"] = "bench"
        server = subprocess.Popen([os.path.join(a.bin, "ossel-sidecar"), "--port", "0"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            wait_for(server, "listening on")
            show(f"baseline: the server alone, {a.idle:.0f} s after start", sample(server.pid, a.idle))
        finally:
            server.terminate()
            server.wait(10)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    root = tempfile.mkdtemp(prefix="ossel-pss-")
    proc = None
    try:
        env = isolated_env(root)
        env["OSSEL_REPORT_DRAWN"] = "1"
        # A vault with a note to open (an installed program's default vault; a development build's
        # default vault is only a path): the first press of Notes opens Welcome.md.
        vault = os.path.join(env["XDG_DATA_HOME"], "ossel", "rivizoz")
        os.makedirs(vault, exist_ok=True)
        with open(os.path.join(vault, "Welcome.md"), "w") as f:
            f.write("# Welcome\n\n" + "A line of the welcome note with a [[link]] and #tag.\n" * 40)
        proc = subprocess.Popen([os.path.join(a.bin, "ossel-next")], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        wait_for(proc, "interface drawn")
        show(f"first start, on the splash, {a.idle:.0f} s after the interface was drawn", sample(proc.pid, a.idle))
        shot(a.shots, "splash")
        # The first press of Notes opens the Welcome note. The window sits at the display's top left
        # without a window manager, 450 px wide; the navigation bar is 180 px above its bottom.
        keys = Keyboard()
        keys.click(189, WINDOW_HEIGHT - 160)
        show(f"in the Welcome note, {a.idle:.0f} s after pressing Notes", sample(proc.pid, a.idle))
        shot(a.shots, "note")
    finally:
        if proc:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
