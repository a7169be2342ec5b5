#!/bin/sh
# The genome workflow run locally: its merged GFF3 and proteins must equal, byte for byte, one
# quorvane-predict run on the whole genome, whether the chunks hold one or several records, for a
# gzip-compressed genome.
# Usage: workflow_test.sh <quorvane-predict> <source tree>
set -eu
predict=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Seven records from the three shipped fly genes: one of them soft-masked, two genes in one
# record, a name with a description, a record of a few bases and ambiguity codes.
python3 - "$root/examples/fly/genes.fa" > genome.fa <<'PY'
import sys
records, name = {}, None
for line in open(sys.argv[1]):
    if line.startswith(">"):
        name = line[1:].split()[0]
        records[name] = ""
    else:
        records[name] += line.strip()
a, b, c = records.values()
def write(header, seq):
    print(header)
    for i in range(0, len(seq), 70):
        print(seq[i:i + 70])
write(">gene_a", a)
write(">gene_b with a description", b)
write(">tiny", "ACGTNNNNRYACGT")
write(">gene_c", c)
write(">soft_a", a.lower())
write(">pair_bc", b + "N" * 50 + c)
write(">last", a[:300])
PY
gzip -nc genome.fa > "my genome.fa.gz"  # a blank in the name tests the quoting

"$predict" --model "$root/models/fly/fly" --quiet -o single.gff3 --proteins single.faa "my genome.fa.gz"
grep -q '^##sequence-region' single.gff3 || { echo "the single run wrote no sequence-region"; exit 1; }
grep -q '	CDS	' single.gff3 || { echo "the single run predicted no gene"; exit 1; }

mkdir config
for chunks in 1 3 20; do
  cat > config/config.yaml <<YAML
genome: my genome.fa.gz
model: $root/models/fly/fly
chunks: $chunks
threads: 1
quorvane_predict: $predict
results: results-$chunks
YAML
  snakemake -s "$root/workflow/Snakefile" --cores 2 --quiet > "snakemake-$chunks.log" 2>&1 ||
    { cat "snakemake-$chunks.log"; exit 1; }
  made=$(ls "results-$chunks/chunks" | wc -l)
  expected=$chunks
  [ "$chunks" -gt 7 ] && expected=7
  [ "$made" -eq "$expected" ] || { echo "$chunks chunks asked, $made made"; exit 1; }
  cmp single.gff3 "results-$chunks/genome.gff3"
  cmp single.faa "results-$chunks/genome.faa"
done

# A second run into the same folder with fewer chunks leaves no prediction of the old chunks.
sed -i 's/^chunks: .*/chunks: 2/' config/config.yaml
snakemake -s "$root/workflow/Snakefile" --cores 2 --quiet > snakemake-rerun.log 2>&1 ||
  { cat snakemake-rerun.log; exit 1; }
left=$(ls results-20/predict | tr '\n' ' ')
[ "$left" = "chunk_0001.faa chunk_0001.gff3 chunk_0002.faa chunk_0002.gff3 " ] ||
  { echo "predict/ after the rerun with 2 chunks: $left"; exit 1; }
cmp single.gff3 results-20/genome.gff3
echo "workflow output equals the single run for 1, 3 and 20 chunks; a rerun with fewer chunks leaves no stale ones"
