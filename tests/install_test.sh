#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix and runs the
# moved quorvane-predict with the shipped fly model from another folder.
set -euo pipefail
build=$1
genome=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/first" >/dev/null
for f in bin/quorvane bin/quorvane-predict bin/quorvane-train bin/quorvane-annotate share/quorvane/models/fly/fly.hmm share/quorvane/models/fly/fly.tab \
         share/quorvane/tools/evaluate.py share/quorvane/workflow/Snakefile share/quorvane/workflow/scripts/split_records.py \
         share/quorvane/config/config.yaml share/doc/quorvane/README.md share/doc/quorvane/docs/POSTERIORS.md; do
  test -f "$tmp/first/$f" || { echo "not installed: $f"; exit 1; }
done
mv "$tmp/first" "$tmp/moved"
cd "$tmp"
list=$("$tmp/moved/bin/quorvane-predict" --list-models)
echo "$list"
# The first model found is the installed one, in the moved tree.
echo "$list" | grep -q "^fly	$tmp/moved/share/quorvane/models/fly/fly$" || { echo "fly not found in the moved prefix"; exit 1; }
"$tmp/moved/bin/quorvane-predict" -q --model fly "$genome" -o out.gff3 -p out.faa
grep -q "	gene	" out.gff3 || { echo "no genes"; exit 1; }
grep -q "^# quorvane-predict .*, model fly" out.gff3
test -s out.faa
# The installed evaluator scores the installed command's output.
python3 "$tmp/moved/share/quorvane/tools/evaluate.py" "$(dirname "$genome")/genes.gtf" out.gff3 | grep -q "^Gene " ||
  { echo "the installed evaluate.py did not run"; exit 1; }
# quorvane-annotate runs the trainer beside it: its refusal of a missing genome.
status=0
"$tmp/moved/bin/quorvane-annotate" missing.fa annotated 2>err || status=$?
test "$status" -eq 2 || { echo "quorvane-annotate: status $status"; exit 1; }
grep -q "^quorvane-train: " err || { echo "quorvane-annotate did not run the trainer beside it"; cat err; exit 1; }
echo "installed tree works after the move"
