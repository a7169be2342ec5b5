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
# record, a name with a description, a record of a few bases and ambiguity codes, a gene cut by
# its record's end.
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
write(">last", a[:600])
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

# Evidence of every kind, on some records only. Items that quorvane-predict does not use must not
# place a file on a chunk (it would refuse the file there): a type it does not read, a hint beyond
# its record's end, a record the genome lacks, and reads of mapping quality 0, secondary or
# unmapped. In three chunks (gene_a gene_b tiny | gene_c soft_a | pair_bc last) the second has none.
command -v samtools > /dev/null || { echo "samtools is needed to write the test's BAM"; exit 1; }
tab=$(printf '\t')
cat > "my hints.gff" <<GFF
gene_a${tab}x${tab}intron${tab}233${tab}293${tab}.${tab}+${tab}.${tab}src=E;mult=3
pair_bc${tab}x${tab}intron${tab}317${tab}367${tab}.${tab}+${tab}.${tab}src=M
gene_c${tab}x${tab}repeat${tab}100${tab}200${tab}.${tab}+${tab}.${tab}src=E
last${tab}x${tab}intron${tab}700${tab}800${tab}.${tab}+${tab}.${tab}src=E
chrUn${tab}x${tab}intron${tab}10${tab}50${tab}.${tab}+${tab}.${tab}src=E
GFF
printf 'gene_b\tx\tep\t199\t316\t.\t+\t.\tsrc=E\n' | gzip -nc > hints2.gff.gz
# gene_c's alignment on pair_bc (gene_c begins at base 1170 there).
cat > proteins.gff3 <<GFF
##gff-version 3
pair_bc${tab}gth${tab}protein_match${tab}1209${tab}2125${tab}.${tab}-${tab}.${tab}ID=m1;Target=prot_c 1 254
pair_bc${tab}gth${tab}CDS${tab}1209${tab}1685${tab}.${tab}-${tab}.${tab}Parent=m1
pair_bc${tab}gth${tab}CDS${tab}1740${tab}1843${tab}.${tab}-${tab}.${tab}Parent=m1
pair_bc${tab}gth${tab}CDS${tab}1906${tab}1970${tab}.${tab}-${tab}.${tab}Parent=m1
pair_bc${tab}gth${tab}CDS${tab}2040${tab}2125${tab}.${tab}-${tab}.${tab}Parent=m1
GFF
python3 - genome.fa > reads.sam <<'PY'
import sys
lengths, name = {}, None
for line in open(sys.argv[1]):
    if line.startswith(">"):
        name = line[1:].split()[0]
        lengths[name] = 0
    else:
        lengths[name] += len(line.strip())
for name, n in lengths.items():
    print("@SQ\tSN:%s\tLN:%d" % (name, n))
for read, flag, record, pos, mapq, cigar in [
        ("r1", 0, "gene_a", 200, 60, "33M61N37M"), ("r2", 0, "gene_a", 210, 60, "23M61N50M"),
        ("r3", 0, "pair_bc", 300, 60, "17M51N40M"), ("r4", 0, "gene_c", 100, 0, "50M"),
        ("r5", 256, "soft_a", 100, 60, "50M"), ("r6", 4, "last", 10, 0, "*")]:
    print("\t".join(map(str, (read, flag, record, pos, mapq, cigar, "*", 0, 0, "*", "*"))))
PY
samtools view -b -o reads.bam reads.sam

evidence_config() {
  cat > config/config.yaml <<YAML
genome: my genome.fa.gz
model: $root/models/fly/fly
chunks: $1
threads: 1
quorvane_predict: $predict
hints: ["my hints.gff", hints2.gff.gz]
bam: reads.bam
protein_gff3: [proteins.gff3]
results: results-ev-$1
YAML
}
single_with_evidence() {
  "$predict" --model "$root/models/fly/fly" --quiet --hints "my hints.gff" --hints hints2.gff.gz --bam reads.bam \
    --protein-gff3 proteins.gff3 -o "$1.gff3" --proteins "$1.faa" "my genome.fa.gz" 2> "$1.log" ||
    { cat "$1.log"; exit 1; }
}
single_with_evidence evidence
for source in E M P R; do
  grep -q "hint_sources=$source" evidence.gff3 || { echo "the single run used no evidence of $source"; exit 1; }
done
for chunks in 1 3 20; do
  evidence_config $chunks
  snakemake -s "$root/workflow/Snakefile" --cores 2 --quiet > "snakemake-ev-$chunks.log" 2>&1 ||
    { cat "snakemake-ev-$chunks.log"; exit 1; }
  cmp evidence.gff3 "results-ev-$chunks/genome.gff3"
  cmp evidence.faa "results-ev-$chunks/genome.faa"
done
python3 -c 'import json, sys; sys.exit(any(json.load(open(sys.argv[1]))["chunk_0002"].values()))' \
  results-ev-3/evidence.json || { echo "chunk 2 of 3 got evidence"; cat results-ev-3/evidence.json; exit 1; }

# A changed hints file reruns: another source name, and an intron on gene_c, so that the chunk
# without evidence gets the file.
sed -i 's/src=M/src=W/' "my hints.gff"
printf 'gene_c\tx\tintron\t517\t570\t.\t-\t.\tsrc=E\n' >> "my hints.gff"
single_with_evidence changed
cmp -s evidence.gff3 changed.gff3 && { echo "the changed hints changed nothing"; exit 1; }
evidence_config 3
snakemake -s "$root/workflow/Snakefile" --cores 2 > snakemake-changed.log 2>&1 ||
  { cat snakemake-changed.log; exit 1; }
cmp changed.gff3 results-ev-3/genome.gff3
cmp changed.faa results-ev-3/genome.faa

# A file with nothing on any record of the genome is refused, by the workflow as by a single run.
printf 'chrUn\tx\tintron\t10\t50\t.\t+\t.\tsrc=E\ngene_a\tx\tintron\t900\t950\t.\t+\t.\tsrc=E\n' > nowhere.gff
"$predict" --model "$root/models/fly/fly" --quiet --hints nowhere.gff -o /dev/null "my genome.fa.gz" \
  2> single-nowhere.log && { echo "the single run took nowhere.gff"; exit 1; }
reason=$(sed -n 's/^quorvane-predict: nowhere.gff: //p' single-nowhere.log)
[ -n "$reason" ] || { cat single-nowhere.log; exit 1; }
cat > config/config.yaml <<YAML
genome: my genome.fa.gz
model: $root/models/fly/fly
chunks: 3
quorvane_predict: $predict
hints: ["my hints.gff", nowhere.gff]
results: results-nowhere
YAML
snakemake -s "$root/workflow/Snakefile" --cores 2 > snakemake-nowhere.log 2>&1 &&
  { echo "the workflow took nowhere.gff"; exit 1; }
grep -qxF "chunk_evidence.py: nowhere.gff: $reason" snakemake-nowhere.log ||
  { echo "the workflow refused nowhere.gff otherwise than the single run ($reason):"; cat snakemake-nowhere.log
    exit 1; }
[ ! -e results-nowhere/genome.gff3 ] || { echo "genome.gff3 written after a refused evidence file"; exit 1; }

# Settings the workflow cannot run as a single run would are refused before anything runs:
# evidence in extra (it would reach every chunk), weights without evidence, a key that is no list.
for setting in 'extra: "--hints=nowhere.gff"|extra gives --hints=nowhere.gff; give evidence files in the keys' \
  'evidence_config: nowhere.gff|evidence_config without evidence to weigh' \
  'bam: {reads: reads.bam}|bam must be a list of files, or empty'; do
  sed -i -e '/^hints:/d' -e '/^extra:/d' -e '/^evidence_config:/d' -e '/^bam:/d' \
    -e 's/^results: .*/results: results-refused/' config/config.yaml
  echo "${setting%%|*}" >> config/config.yaml
  snakemake -s "$root/workflow/Snakefile" --cores 2 > snakemake-refused.log 2>&1 &&
    { echo "taken: ${setting%%|*}"; exit 1; }
  grep -qF "config: ${setting#*|}" snakemake-refused.log || { cat snakemake-refused.log; exit 1; }
  [ ! -e results-refused ] || { echo "results-refused written"; exit 1; }
done
echo "workflow output equals the single run for 1, 3 and 20 chunks, without and with evidence; a rerun with" \
  "fewer chunks leaves no stale ones; changed evidence reruns; evidence on no record, in extra or weights" \
  "alone refused"
