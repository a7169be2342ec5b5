#!/bin/sh
# Self-training on a whole chromosome and its held-out accuracy: trains a
# model from chr2R.fa alone (augustus-doc tutorial data) with
# `quorvane-train --self`, timed as a whole process by /usr/bin/time (one
# run: a run takes minutes), then scores the 100 held-out genes of genes.gb.test
# with that model, the shipped supervised fly model and SNAP's fly model,
# all by tools/evaluate.py.
# Usage: bench/selftrain.sh [build directory] [work directory]
# The model, its per-round report and the predictions stay in the work
# directory (default: a new one under /tmp).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
data=/usr/share/doc/augustus/tutorial
genome=$data/data/chr2R.fa
test_gb=$data/results/genes.gb.test
[ -f "$test_gb" ] || test_gb=$test_gb.gz

echo "self-training on $genome (work: $work)"
/usr/bin/time -f "self-training: %e s wall, %U s user, %S s system, %M KB peak" \
  "$build/quorvane-train" --self --quiet "$genome" "$work/chr2R"
cat "$work/chr2R.report"
echo "options: $(cat "$work/chr2R.options")"

python3 "$root/tools/gb2gtf.py" "$test_gb" "$work/test.fa" "$work/test.gtf"
score() {
  python3 "$root/tools/evaluate.py" "$work/test.gtf" "$2" |
    awk -v name="$1" '/^(Nucleotide|Exon|Gene)/ { f[$1] = $4 } END { printf "%-28s %s / %s / %s\n", name, f["Nucleotide"], f["Exon"], f["Gene"] }'
}
"$build/quorvane-predict" --quiet --model "$work/chr2R" "$work/test.fa" -o /dev/null --gtf "$work/self.gtf"
"$build/quorvane-predict" --quiet --model fly "$work/test.fa" -o /dev/null --gtf "$work/fly.gtf"
echo "held-out F1 (nucleotide / exon / gene) on $(grep -c '>' "$work/test.fa") sequences:"
score "self-trained on chr2R" "$work/self.gtf"
score "supervised fly model" "$work/fly.gtf"
if command -v snap-hmm >/dev/null; then
  snap-hmm /usr/share/snap/HMM/D.melanogaster.hmm "$work/test.fa" -gff 2>/dev/null |
    awk -F'\t' 'BEGIN { OFS = "\t" } { id = $9; $3 = "CDS"; $9 = "gene_id \"" id "\"; transcript_id \"" id "\";"; print }' >"$work/snap.gtf"
  score "SNAP, fly HMM" "$work/snap.gtf"
fi
