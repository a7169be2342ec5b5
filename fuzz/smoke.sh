#!/bin/bash
# Builds the libFuzzer targets and runs each one for a short while over a copy
# of its committed corpus. Fails on any finding (crash, sanitizer report,
# leak, timeout, out-of-memory) or on a build failure.
#   fuzz/smoke.sh [seconds per target, default 60] [build directory, default build-fuzz]
set -euo pipefail
SECONDS_PER_TARGET=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${2:-$ROOT/build-fuzz}
TARGETS="fuzz_table fuzz_hmm fuzz_model fuzz_fasta fuzz_advisor fuzz_labels fuzz_engine fuzz_hints"

# clang and its fuzzer runtime (Debian packages).
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get update -qq && apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j2 >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0
for t in $TARGETS; do
  mkdir -p "$WORK/$t/corpus" "$WORK/$t/artifacts"
  cp "$ROOT/tests/fuzz/$t/"* "$WORK/$t/corpus/"
  if "$BUILD/fuzz/$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2560 -max_len=4096 \
      -close_fd_mask=3 -artifact_prefix="$WORK/$t/artifacts/" "$WORK/$t/corpus" >"$WORK/$t/log" 2>&1; then
    echo "$t: $(grep -E '^#[0-9]+' "$WORK/$t/log" | tail -1)"
  else
    failed=$((failed + 1))
    echo "$t: FINDING"
    tail -40 "$WORK/$t/log"
    for a in "$WORK/$t/artifacts/"*; do
      [ -e "$a" ] && { echo "input $(basename "$a"):"; od -c "$a" | head -20; }
    done
  fi
done
passed=$(( $(echo $TARGETS | wc -w) - failed ))
echo "fuzzing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
