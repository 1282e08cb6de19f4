#!/usr/bin/env bash
# Runs every test: the server and shell under AddressSanitizer/UBSan, then the interface's tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

build=${OSSEL_TEST_BUILD:-build-test}
# The desktop program packs ui/dist, so the interface is built before it.
if [ -f ui/package.json ]; then
  (cd ui && npm run build --silent)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSSEL_SANITIZE=ON >/dev/null
ninja -C "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j2 --timeout 600)

if [ -f ui/package.json ]; then
  (cd ui && npm test --silent)
fi
