#!/bin/bash
# The posterior figures of docs/POSTERIORS.md on the augustus-doc tutorial data
# (a benchmark, not a test; about half an hour on 2 cores).
#   bench/posteriors.sh WORKDIR [build folder, default build]
# Needs: augustus-doc, minimap2, samtools, python3-matplotlib (Debian's
# /usr/bin/python3 draws the plot), farm-bench for the cost.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
W=$1
B=${2:-$ROOT/build}
QP=$B/quorvane-predict
T=/usr/share/doc/augustus/tutorial
FIG="/usr/bin/python3 $ROOT/tools/posterior_figures.py"
EV="python3 $ROOT/bench/evidence_figures.py"
mkdir -p "$W"
cd "$W"

# The temperature, chosen on the training genes: the calibration tables at
# each of 1, 1.5, 2 and 3 (docs/POSTERIORS.md: the one of least error).
python3 "$ROOT/tools/gb2gtf.py" "$T/results/genes.gb.train" train.fa train.gtf
for temp in 1 1.5 2 3; do
  "$QP" -m fly -q --posteriors --posterior-temperature $temp train.fa -o train_$temp.gff3
  echo "Calibration on genes.gb.train, temperature $temp"
  $FIG calibration train.gtf train_$temp.gff3
done

# Calibration and the transcript filter on the 100 held-out genes.
python3 "$ROOT/tools/gb2gtf.py" "$T/results/genes.gb.test" test.fa test.gtf
for temp in 1 1.5; do
  "$QP" -m fly -q --posteriors --posterior-temperature $temp test.fa -o test_$temp.gff3
  echo "Calibration and filtering, genes.gb.test, temperature $temp"
  $FIG calibration test.gtf test_$temp.gff3
done
$FIG calibration test.gtf test_1.5.gff3 --label "temperature 1.5" --also "temperature 1=test_1.gff3" \
  --plot "$ROOT/docs/posterior_calibration.png" \
  --title "Posteriors against the 100 held-out fly genes (genes.gb.test), fly model" >/dev/null

# Introns by posterior against the ESTs, chr2R 7,000,001-8,000,000, ab initio
# and with the RNA-seq intron hints (as bench/evidence.sh sets them up).
samtools faidx "$T/data/chr2R.fa" chr2R:7000001-8000000 | sed 's/^>.*/>chr2R_7M/' >r7M.fa
$EV shift "$T/data/hints.rnaseq.intron.gff" chr2R 7000000 chr2R_7M --from 7000001 --to 8000000 >rnaseq.gff
minimap2 -x splice -a -t 2 r7M.fa "$T/data/est.chr2R.7M-8M.fa" 2>/dev/null | samtools sort -o est.bam -
samtools view -h est.bam >est.sam
"$QP" -m fly -q --posteriors r7M.fa -o r7M.gff3
"$QP" -m fly -q --posteriors r7M.fa --hints rnaseq.gff -o r7M_rnaseq.gff3
echo "Introns by posterior, ab initio, ESTs judge"
$FIG introns r7M.gff3 --sam est.sam
echo "Introns by posterior, RNA-seq intron hints in, ESTs judge"
$FIG introns r7M_rnaseq.gff3 --sam est.sam

# Pieces against one piece: the first 10 Mbp of chr2R as one record, decoded
# in the default pieces and whole.
samtools faidx "$T/data/chr2R.fa" chr2R:1-10000000 | sed 's/^>.*/>chr2R_10M/' >r10M.fa
"$QP" -m fly -q -j2 --posteriors r10M.fa -o r10M_pieces.gff3
"$QP" -m fly -q -j1 --posteriors --piece-length 10000000 r10M.fa -o r10M_whole.gff3
for margin in 100000 50000 20000 0; do
  $FIG agreement r10M_pieces.gff3 r10M_whole.gff3 --pieces 10000000:1000000:100000 --margin $margin
done

# A gene longer than the overlap: 100 kb pieces sharing 50 kb on the first Mbp
# of chr2R.2M-7M against the record whole; a gene no piece holds whole has no
# figure on any line.
samtools faidx "$T/data/chr2R.2M-7M.fa" chr2R:1-1000000 | sed 's/^>.*/>chr2R/' >mb1.fa
"$QP" -m fly -q -j1 --posteriors mb1.fa -o mb1_whole.gff3
"$QP" -m fly -q -j1 --posteriors --piece-length 100000 --overlap 50000 mb1.fa -o mb1_pieces.gff3
$FIG agreement mb1_pieces.gff3 mb1_whole.gff3 --pieces 1000000:100000:50000 --margin 0
echo "lines without a figure in pieces: $(awk -F'\t' 'NF == 9 && $3 != "start_codon" && $3 != "stop_codon" && $6 == "."' mb1_pieces.gff3 | wc -l)"

# Where the time goes, per step of posterior::run (needs linux-perf).
if command -v perf >/dev/null; then
  perf record -q --call-graph dwarf,16384 -F 499 -o perf.data "$QP" -m fly -q -j1 --posteriors mb1.fa -o perf.gff3
  perf report -i perf.data --children --no-inline --stdio 2>/dev/null | grep -E 'posterior::|viterbi'
fi

# Cost on the whole arm with two threads, against the run without the option.
farm-bench -n 3 --warmup 0 --timeout 2400 \
  --vs "$QP -m fly -j2 -q $T/data/chr2R.fa -o $W/plain.gff3" -- \
  "$QP" -m fly -j2 -q --posteriors "$T/data/chr2R.fa" -o "$W/post.gff3"
