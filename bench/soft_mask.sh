#!/bin/bash
# The soft-masking table of docs/EVIDENCE.md: the fly model with each factor
# on the fly's chr2R 7-8 Mbp (the ESTs judge) and the four mammalian regions
# of augustus-doc's tutorial-cgp (their RNA-seq intron hints judge), and the
# share of predicted coding bases in soft-masked DNA. A benchmark, not a test.
#   bench/soft_mask.sh WORKDIR [quorvane-predict binary] [factors...]
# Needs: augustus-doc, minimap2, samtools, python3.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
W=$1
QP=$(realpath "${2:-$ROOT/build/quorvane-predict}")
shift $(( $# < 2 ? $# : 2 ))
FACTORS=${*:-1 0.95 0.9 0.85 0.8 0.7 0.5 0.1}
T=/usr/share/doc/augustus/tutorial
G=/usr/share/doc/augustus/tutorial-cgp/data
FIG="python3 $ROOT/bench/evidence_figures.py"
mkdir -p "$W"
cd "$W"
samtools faidx "$T/data/chr2R.fa" chr2R:7000001-8000000 | sed 's/^>.*/>chr2R_7M/' >r7M.fa
minimap2 -x splice -a -t 2 r7M.fa "$T/data/est.chr2R.7M-8M.fa" 2>/dev/null >est.sam

# Share of the CDS bases of GFF3 in lowercase bases of FASTA.
masked_share() {
  python3 - "$1" "$2" <<'PY'
import sys
seqs, name, buf = {}, None, []
for line in open(sys.argv[1]):
    if line.startswith(">"):
        if name: seqs[name] = "".join(buf)
        name, buf = line[1:].split()[0], []
    else:
        buf.append(line.strip())
if name: seqs[name] = "".join(buf)
cov = {n: bytearray(len(s)) for n, s in seqs.items()}
for line in open(sys.argv[2]):
    c = line.rstrip("\n").split("\t")
    if len(c) >= 9 and c[2] == "CDS":
        a, b = int(c[3]), int(c[4])
        cov[c[0]][a - 1:b] = b"\x01" * (b - a + 1)
coding = sum(sum(v) for v in cov.values())
masked = sum(1 for n, s in seqs.items() for i, x in enumerate(cov[n]) if x and s[i].islower())
print(f"{100 * masked / max(coding, 1):.1f}%")
PY
}

echo "| factor | fly 7-8 Mbp (predicted, confirmed, contradicted) | hg38 | mm10 | rheMac3 | galGal4 | masked hg38 / mm10 / rheMac3 / galGal4 |"
for f in $FACTORS; do
  "$QP" -m fly -q --soft-mask "$f" r7M.fa -o "r7M_$f.gff3"
  row="| $f | $($FIG judge-introns "r7M_$f.gff3" --sam est.sam | tail -1 | cut -d'|' -f3-5)"
  shares=""
  for g in hg38 mm10 rheMac3 galGal4; do
    "$QP" -m fly -q --soft-mask "$f" "$G/genomes/$g.fa" -o "${g}_$f.gff3"
    row="$row | $($FIG judge-introns "${g}_$f.gff3" --introns "$G/hints/$g.hints.gff" | tail -1 | cut -d'|' -f3-5)"
    shares="$shares $(masked_share "$G/genomes/$g.fa" "${g}_$f.gff3")"
  done
  echo "$row | $shares |"
done
