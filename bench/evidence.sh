#!/bin/bash
# The evidence figures of docs/BENCHMARKS.md on the augustus-doc tutorial data (a
# benchmark, not a test; AUGUSTUS takes about twenty minutes, gth about twenty).
#   bench/evidence.sh WORKDIR [quorvane-predict binary, default build/quorvane-predict]
# Needs: augustus, augustus-doc, minimap2, samtools, genomethreader, python3.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
W=$1
QP=${2:-$ROOT/build/quorvane-predict}
T=/usr/share/doc/augustus/tutorial
FIG="python3 $ROOT/bench/evidence_figures.py"
mkdir -p "$W"
cd "$W"

# The RNA-seq region, chr2R 7,000,001-8,000,000, as a record of its own, and
# its evidence in that record's coordinates.
samtools faidx "$T/data/chr2R.fa" chr2R:7000001-8000000 | sed 's/^>.*/>chr2R_7M/' >r7M.fa
$FIG shift "$T/data/hints.rnaseq.intron.gff" chr2R 7000000 chr2R_7M --from 7000001 --to 8000000 >rnaseq.gff
$FIG shift "$T/results/hints.est.gff" chr2R 7000000 chr2R_7M --from 7000001 --to 8000000 >est_hints.gff
minimap2 -x splice -a -t 2 r7M.fa "$T/data/est.chr2R.7M-8M.fa" 2>/dev/null | samtools sort -o est.bam -
samtools view -h est.bam >est.sam

"$QP" -m fly -q r7M.fa -o ab.gff3
"$QP" -m fly -q r7M.fa --hints rnaseq.gff -o rnaseq_hints.gff3
"$QP" -m fly r7M.fa --bam est.bam -o est_bam.gff3 2>est_bam.log
augustus --species=fly r7M.fa >aug_ab.gff
augustus --species=fly r7M.fa --extrinsicCfgFile="$T/data/extrinsic.bug.cfg" --hintsfile=rnaseq.gff >aug_rnaseq.gff
augustus --species=fly r7M.fa --extrinsicCfgFile="$T/data/extrinsic.bug.cfg" --hintsfile=est_hints.gff >aug_est.gff

for half in "--from 1 --to 500000" "--from 500001 --to 1000000"; do
  echo "a. RNA-seq introns in, ESTs judge ($half)"
  $FIG judge-introns ab.gff3 rnaseq_hints.gff3 aug_ab.gff aug_rnaseq.gff --sam est.sam $half
  echo "b. ESTs in (BAM; AUGUSTUS: the tutorial's EST hints), RNA-seq introns judge ($half)"
  $FIG judge-introns ab.gff3 est_bam.gff3 aug_ab.gff aug_est.gff --introns rnaseq.gff $half
done

# c. Proteins: gth aligns the proteins to chr2R.2M-7M.fa (about 17 minutes);
# the alignments within the 100 held-out genes' records, in their
# coordinates, steer; gene-level F1.
python3 "$ROOT/tools/gb2gtf.py" "$T/results/genes.gb.test" test.fa test.gtf
cp "$T/data/chr2R.2M-7M.fa" "$T/data/chr2R.2M-7M.aa" .
[ -s gth_full.gff3 ] || gth -genomic chr2R.2M-7M.fa -protein chr2R.2M-7M.aa -gff3out -skipalignmentout \
  -species drosophila -o gth_full.gff3 -force
$FIG to-records gth_full.gff3 test.fa >gth_test.gff3
"$QP" -m fly -q test.fa --gtf test_ab.gtf -o /dev/null
"$QP" -m fly -q test.fa --protein-gff3 gth_test.gff3 --gtf test_prot.gtf -o /dev/null
echo "c. genes.gb.test, ab initio"
python3 "$ROOT/tools/evaluate.py" test.gtf test_ab.gtf
echo "c. genes.gb.test, with protein alignments"
python3 "$ROOT/tools/evaluate.py" test.gtf test_prot.gtf
# The same with the fly model retrained from its genes and options plus
# splice windows that read the splice-site evidence.
python3 "$ROOT/tools/gb2gtf.py" "$T/results/genes.gb.train" train.fa train.gtf
"$(dirname "$QP")/quorvane-train" $(cat "$ROOT/models/fly/options") --splice-evidence 1e-4 train.fa train.gtf \
  fly_splice 2>/dev/null
"$QP" -m "$PWD/fly_splice" -q test.fa --protein-gff3 gth_test.gff3 --gtf test_prot_splice.gtf -o /dev/null
echo "c. genes.gb.test, with protein alignments, model with --splice-evidence 1e-4"
python3 "$ROOT/tools/evaluate.py" test.gtf test_prot_splice.gtf

# Cost on whole chr2R.fa with the tutorial's hints (0.65 to 19.3 Mbp) against
# the same run without; repeat and take medians on a shared machine.
for i in 1 2 3; do
  for run in without with; do
    extra=()
    [ "$run" = with ] && extra=(--hints "$T/results/hints.gff")
    /usr/bin/time -f "cost $run evidence: %e s wall, %U s user, %M KB peak" \
      "$QP" -m fly -q -j2 "$T/data/chr2R.fa" "${extra[@]}" -o /dev/null
  done
done
