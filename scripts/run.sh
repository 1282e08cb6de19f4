#!/usr/bin/env bash
# Builds the interface and both programs, installs them into a local prefix, then starts the desktop
# program in installed mode, so a new user lands in the seeded default vault. Without a display the
# server runs alone in the foreground.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
bash scripts/build-release.sh

prefix=${OSSEL_PREFIX:-$here/.local-install}
if [ -x "$prefix/bin/ossel-next" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$prefix/bin/ossel-next"
fi
echo "[ossel] no display found: running the server alone in the foreground (Ctrl+C ends it)"
exec "$prefix/bin/ossel-sidecar" --port "${OSSEL_PORT:-0}"
