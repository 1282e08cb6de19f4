#!/usr/bin/env bash
# Builds a release ossel-sidecar in build-bench and times listing, search and tag routes against
# ripgrep and find on 1,000-, 10,000- and 50,000-note vaults. Extra arguments go to the driver
# (e.g. --sizes 10000 --runs 5).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSSEL_BUILD_SHELL=OFF >/dev/null
ninja -C build-bench -j2 ossel-sidecar
exec python3 bench/search_bench.py --sidecar build-bench/server/ossel-sidecar "$@"
