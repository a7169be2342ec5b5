#!/bin/sh
# Self-training on mammalian DNA, judged by RNA-seq introns: trains on the
# four human regions of augustus-doc together (tutorial/data/chr3.42M.fa,
# chr4.103M.fa, chr5.124M.fa and tutorial-cgp/data/genomes/hg38.fa, 6.2 Mbp)
# from the genome's ORFs and from the shipped fly model (--start fly), each
# timed by /usr/bin/time, then predicts each region of hg38, mm10, rheMac3
# and galGal4 (tutorial-cgp/data/genomes) with those models, the shipped fly
# model and, when installed, AUGUSTUS's human parameters, and judges the
# predicted coding introns by each region's hint introns (bench/intron_judge.py).
# Usage: bench/mammal.sh [build directory] [work directory]
# MASK=windowmasker soft-masks the human set with windowmasker (ncbi-blast+)
# before training; by default it is trained on as shipped.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
doc=/usr/share/doc/augustus
cgp=$doc/tutorial-cgp/data
regions="hg38 mm10 rheMac3 galGal4"

cat "$doc/tutorial/data/chr3.42M.fa" "$doc/tutorial/data/chr4.103M.fa" "$doc/tutorial/data/chr5.124M.fa" \
  "$cgp/genomes/hg38.fa" >"$work/human.fa"
human=$work/human.fa
if [ "${MASK:-}" = windowmasker ]; then
  windowmasker -mk_counts -in "$human" -out "$work/human.counts" -infmt fasta >/dev/null 2>&1
  windowmasker -ustat "$work/human.counts" -in "$human" -out "$work/human.wm.fa" -outfmt fasta -dust true >/dev/null 2>&1
  human=$work/human.wm.fa
fi

train() {  # name, options...
  name=$1
  shift
  status=0
  /usr/bin/time -f "$name: %e s wall, %U s user, %M KB peak" -o "$work/$name.time" \
    "$build/quorvane-train" --self --quiet "$@" "$human" "$work/$name" 2>"$work/$name.err" || status=$?
  cat "$work/$name.time"
  # 3: the --start model written unchanged (said on standard error).
  [ "$status" = 0 ] || [ "$status" = 3 ] || { echo "$name: exit $status: $(cat "$work/$name.err")"; return 0; }
  [ "$status" = 0 ] || echo "$name: exit $status: $(cat "$work/$name.err")"
  cat "$work/$name.report"
}
echo "self-training on $human (work: $work)"
train orfs
train start-fly --start fly

models="fly"
[ -f "$work/orfs.hmm" ] && models="$models $work/orfs"
[ -f "$work/start-fly.hmm" ] && models="$models $work/start-fly"
printf '%-24s' "model"
for r in $regions; do printf '%-18s' "$r"; done
printf '%s\n' "(confirmed / contradicted, coding in soft-masked, coding share)"
for m in $models augustus; do
  label=$(basename "$m")
  [ "$m" = augustus ] && ! command -v augustus >/dev/null && continue
  printf '%-24s' "$label"
  for r in $regions; do
    out=$work/$label.$r.gff
    if [ "$m" = augustus ]; then
      augustus --species=human --UTR=off --softmasking=1 "$cgp/genomes/$r.fa" >"$out" 2>/dev/null
    else
      "$build/quorvane-predict" --quiet --model "$m" "$cgp/genomes/$r.fa" -o "$out"
    fi
    python3 "$root/bench/intron_judge.py" "$cgp/genomes/$r.fa" "$cgp/hints/$r.hints.gff" "$out" |
      awk -F'\t' '{ printf "%-18s", $2 "/" $3 " " $4 " " $5 }'
  done
  echo
done
