#!/usr/bin/env bash
# Builds and installs the release (as scripts/run.sh does) and times the desktop program's start on
# a virtual display. Extra arguments go to the driver (e.g. --runs 10).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/build-release.sh
prefix=${OSSEL_PREFIX:-$here/.local-install}
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  python3 bench/launch_bench.py --bin "$prefix/bin" "$@"
