#!/usr/bin/env bash
# Builds the interface and both programs in Release and installs them into a local prefix
# (default .local-install/). Everything it skips when nothing changed, so a second call takes seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# The desktop program packs ui/dist into itself, so the interface is built first; skipped when
# nothing under ui/ is newer than the last build.
if [ -f ui/package.json ]; then
  if [ ! -f ui/dist/index.html ] || [ -n "$(find ui -path ui/node_modules -prune -o -path ui/dist -prune -o \
        -type f -newer ui/dist/index.html -print -quit)" ]; then
    (cd ui && npm run build --silent)
  fi
fi

prefix=${OSSEL_PREFIX:-$here/.local-install}
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSSEL_BUILD_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
ninja -C build-release
cmake --install build-release >/dev/null
