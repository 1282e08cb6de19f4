#!/usr/bin/env bash
# Builds the interface and both programs, installs them into a local prefix, then starts the desktop
# program in installed mode, so a new user lands in the seeded default vault. Without a display the
# server runs alone in the foreground.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

# The desktop program packs ui/dist into itself, so the interface is built first.
if [ -f ui/package.json ]; then
  (cd ui && npm run build --silent)
fi

prefix=${OSSEL_PREFIX:-$here/.local-install}
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSSEL_BUILD_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
ninja -C build-release
cmake --install build-release >/dev/null

if [ -x "$prefix/bin/ossel-next" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$prefix/bin/ossel-next"
fi
echo "[ossel] no display found: running the server alone in the foreground (Ctrl+C ends it)"
exec "$prefix/bin/ossel-sidecar" --port "${OSSEL_PORT:-0}"
