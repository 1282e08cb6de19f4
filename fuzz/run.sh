#!/bin/sh
# Builds and runs the libFuzzer target over the verb planners and the command parser.
# Run by hand (not part of the CMake build):  sh fuzz/run.sh [seconds] [extra libFuzzer flags]
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${FUZZ_OUT:-$ROOT/build-fuzz}
SECONDS_TO_RUN=${1:-600}
[ $# -gt 0 ] && shift
mkdir -p "$OUT/corpus" "$OUT/artifacts"
cp "$ROOT"/fuzz/seeds/* "$OUT/corpus/" 2>/dev/null || true
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$ROOT" \
  "$ROOT/fuzz/verbs_fuzz.cpp" \
  "$ROOT/server/assistant/verbs_plan.cpp" "$ROOT/server/assistant/verbs_capture.cpp" \
  "$ROOT/server/assistant/verbs_text.cpp" "$ROOT/server/assistant/commands_parse.cpp" \
  "$ROOT/server/frame/text.cpp" "$ROOT/server/frame/pattern.cpp" "$ROOT/server/day/clock.cpp" \
  $(pkg-config --cflags --libs libpcre2-8 libutf8proc) -o "$OUT/verbs_fuzz"
# 100 kB inputs; a unit slower than 2 s (under ASan) counts as a hang.
exec "$OUT/verbs_fuzz" "$OUT/corpus" -artifact_prefix="$OUT/artifacts/" -max_len=102400 -timeout=2 \
  -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 "$@"
