#!/usr/bin/env bash
# Recomputes the figures the README and docs quote from the default run, and
# says which quoted figure no longer holds. Usage: bench/readme_figures.sh
# [DATA] (DATA: augustus-doc's tutorial folder). Needs a Release build in build/.
# The speed table beside SNAP is bench/genome_vs_snap.py's; the quick start's
# output is checked by the test readme_quick_start.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
T=${1:-/usr/share/doc/augustus/tutorial}
QP=$ROOT/build/quorvane-predict
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

quoted() {  # FIGURE FILE...: is FIGURE still written where the docs quote it?
  local figure=$1
  shift
  for f in "$@"; do
    grep -qF -- "$figure" "$ROOT/$f" || { echo "not quoted in $f: $figure"; status=1; }
  done
}

# The record line of the default run on whole chr2R.
"$QP" -m fly -j2 "$T/data/chr2R.fa" -o "$work/chr2R.gff3" 2>"$work/chr2R.err"
line=$(grep -o "chr2R: [0-9]* bases, [0-9]* genes" "$work/chr2R.err" | tail -1)
echo "default run on chr2R.fa: $line"
quoted "\`$line\`" README.md

# Proteins on chr2R.2M-7M.fa, and that none holds a stop codon.
"$QP" -m fly -q -j2 "$T/data/chr2R.2M-7M.fa" --gtf "$work/r.gtf" -p "$work/r.faa" -o /dev/null
proteins=$(grep -c '^>' "$work/r.faa")
stops=$(python3 "$ROOT/tools/inner_stops.py" "$T/data/chr2R.2M-7M.fa" "$work/r.gtf" | tail -1)
echo "chr2R.2M-7M.fa: $proteins proteins; inner_stops.py: $stops"
quoted "None of the $proteins proteins" README.md

exit $status
