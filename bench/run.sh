#!/bin/sh
# Decoding benchmark: a Release build with the benchmark target, a generated
# gene model and a synthetic sequence (default 1,000,000 bases), one decoding.
# Usage: bench/run.sh [bases] [explicit codon lengths]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
data="$build/bench-data"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BENCH=ON -DQUORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target decode_bench >/dev/null
python3 "$root/bench/make_model.py" "$data" "${1:-1000000}" "${2:-100}"
"$build/decode_bench" "$data/bench.hmm" "$data/bench.tab" "$data/bench.fa" 2>/dev/null
