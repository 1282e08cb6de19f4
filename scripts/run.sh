#!/usr/bin/env bash
# Builds and installs ossel into a local prefix, then runs it on its default vault.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

prefix=${OSSEL_PREFIX:-$here/.local-install}
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSSEL_BUILD_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
ninja -C build-release
cmake --install build-release >/dev/null

if [ -x "$prefix/bin/ossel-next" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$prefix/bin/ossel-next"
fi
[ -x "$prefix/bin/ossel-next" ] && echo "[ossel] no display found: running the server alone"
exec "$prefix/bin/ossel-sidecar" --port "${OSSEL_PORT:-0}"
