#!/usr/bin/env bash
# Builds and installs the release (as scripts/run.sh does) and measures the desktop program's memory
# (PSS of every process) and idle processor use on a virtual display. Extra arguments go to the
# driver (e.g. --idle 20 --shots /tmp/shots).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/build-release.sh
prefix=${OSSEL_PREFIX:-$here/.local-install}
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  python3 bench/pss_bench.py --bin "$prefix/bin" "$@"
