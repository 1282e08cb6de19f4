#!/bin/sh
# Builds and runs a libFuzzer target. Run by hand (not part of the CMake build):
#   sh fuzz/run.sh [seconds] [extra libFuzzer flags]                 verb planners and command parser
#   FUZZ_TARGET=paths sh fuzz/run.sh [seconds] [extra libFuzzer flags]  vault path resolution and lock keys
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARGET=${FUZZ_TARGET:-verbs}
OUT=${FUZZ_OUT:-$ROOT/build-fuzz}
SECONDS_TO_RUN=${1:-600}
[ $# -gt 0 ] && shift
CXX="clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$ROOT"
case "$TARGET" in
  verbs)
    CORPUS=$OUT/corpus
    mkdir -p "$CORPUS" "$OUT/artifacts"
    cp "$ROOT"/fuzz/seeds/* "$CORPUS/" 2>/dev/null || true
    $CXX "$ROOT/fuzz/verbs_fuzz.cpp" \
      "$ROOT/server/assistant/verbs_plan.cpp" "$ROOT/server/assistant/verbs_capture.cpp" \
      "$ROOT/server/assistant/verbs_text.cpp" "$ROOT/server/assistant/commands_parse.cpp" \
      "$ROOT/server/frame/text.cpp" "$ROOT/server/frame/pattern.cpp" "$ROOT/server/day/clock.cpp" \
      $(pkg-config --cflags --libs libpcre2-8 libutf8proc) -o "$OUT/verbs_fuzz"
    MAX_LEN=102400 ;;
  paths)
    CORPUS=$OUT/paths-corpus
    mkdir -p "$CORPUS" "$OUT/artifacts"
    cp "$ROOT"/fuzz/path-seeds/* "$CORPUS/" 2>/dev/null || true
    $CXX "$ROOT/fuzz/paths_fuzz.cpp" \
      "$ROOT/server/vault/paths.cpp" "$ROOT/server/frame/file_lock.cpp" "$ROOT/server/frame/app_paths.cpp" \
      "$ROOT/server/frame/atomic_file.cpp" "$ROOT/server/frame/text.cpp" \
      $(pkg-config --cflags --libs libutf8proc libcrypto) -o "$OUT/paths_fuzz"
    MAX_LEN=4096 ;;
  *) echo "unknown FUZZ_TARGET: $TARGET (verbs or paths)" >&2; exit 2 ;;
esac
# A unit slower than 2 s (under ASan) counts as a hang.
exec "$OUT/${TARGET}_fuzz" "$CORPUS" -artifact_prefix="$OUT/artifacts/$TARGET-" -max_len=$MAX_LEN -timeout=2 \
  -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 "$@"
