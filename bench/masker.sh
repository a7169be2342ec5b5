#!/usr/bin/env bash
# The built-in repeat masker beside windowmasker (Debian ncbi-blast+) on the
# same input: the four human regions of Debian's augustus-doc together, upper
# case (6.2 Mbp), scored against hg38.fa's own soft-masking (the one region
# that has it): sensitivity and precision of the masked bases. Then the same
# on the fly arm chr2R (21 Mbp, soft-masked), and the time and peak memory of
# each (farm-bench, medians), and the masker alone on 250 Mbp of random
# sequence for the projection per Gbp. docs/REPEATS.md has the figures.
# Usage: bench/masker.sh [BUILD_DIR] [WORK_DIR]   (RUNS=5 farm-bench runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
work=${2:-/tmp/quorvane-masker-bench}
runs=${RUNS:-5}
data=/usr/share/doc/augustus
mkdir -p "$work"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_MASK_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target repeat_mask >/dev/null
mask=$build/repeat_mask

upper() { awk '/^>/ {print; next} {print toupper($0)}' "$@"; }
upper "$data/tutorial/data/chr3.42M.fa" "$data/tutorial/data/chr4.103M.fa" "$data/tutorial/data/chr5.124M.fa" \
  "$data/tutorial-cgp/data/genomes/hg38.fa" >"$work/human.fa"
upper "$data/tutorial/data/chr2R.fa" >"$work/fly.fa"

# Agreement of a masked FASTA with a reference's lower case, on the records of the reference.
score() {
  python3 - "$1" "$2" <<'PY'
import sys
def read(path):
    recs, name, parts = {}, None, []
    for line in open(path):
        line = line.rstrip('\n')
        if line.startswith('>'):
            if name: recs[name] = ''.join(parts)
            name, parts = line[1:].split()[0], []
        else:
            parts.append(line.strip())
    if name: recs[name] = ''.join(parts)
    return recs
ref, out = read(sys.argv[1]), read(sys.argv[2])
tp = rm = om = n = 0
for name, r in ref.items():
    o = out[name]
    assert o.upper() == r.upper(), name + ': bases differ'
    tp += sum(a.islower() and b.islower() for a, b in zip(r, o))
    rm += sum(a.islower() for a in r)
    om += sum(b.islower() for b in o)
    n += len(r)
total = sum(len(s) for s in out.values())
masked = sum(sum(c.islower() for c in s) for s in out.values())
print(f"{tp / rm:.3f} | {tp / om:.3f} | {100 * om / n:.1f}% | {100 * masked / total:.1f}%")
PY
}

# The commands, each writing a masked FASTA (windowmasker in its usual two steps).
wm() {  # wm INPUT OUT [extra -ustat options]
  local in=$1 out=$2
  shift 2
  echo "windowmasker -mk_counts -in $in -out $out.counts && windowmasker -ustat $out.counts -in $in -outfmt fasta -out $out $*"
}
ours() { echo "$mask $1 $2"; }

figures() {  # figures NAME INPUT REFERENCE
  local name=$1 in=$2 ref=$3
  echo
  echo "$name: masked bases against $(basename "$ref")'s soft-masking"
  echo
  echo "| masker | sensitivity | precision | masked (scored region) | masked (whole input) | wall s | cpu s | peak MiB |"
  echo "|---|---|---|---|---|---|---|---|"
  for tool in "built-in masker|$(ours "$in" "$work/$name.ours.fa")|$work/$name.ours.fa" \
              "windowmasker|$(wm "$in" "$work/$name.wm.fa")|$work/$name.wm.fa" \
              "windowmasker -dust true|$(wm "$in" "$work/$name.wmd.fa" -dust true)|$work/$name.wmd.fa"; do
    IFS='|' read -r label cmd out <<<"$tool"
    sh -c "$cmd" 2>/dev/null
    agreement=$(score "$ref" "$out")
    bench=$(farm-bench -n "$runs" --timeout 600 -- sh -c "$cmd" 2>&1)
    median() { awk -v key="$1" '$0 ~ "^A " key {print $5}' <<<"$bench"; }
    echo "| $label | $agreement | $(median 'wall s') | $(median 'cpu s') | $(median 'peak MiB') |"
    echo "  $label: $cmd" >>"$work/commands.txt"
  done
}

: >"$work/commands.txt"
figures human "$work/human.fa" "$data/tutorial-cgp/data/genomes/hg38.fa"
figures fly "$work/fly.fa" "$data/tutorial/data/chr2R.fa"

# The masker alone on 250 Mbp of random sequence (no repeats; the count
# table far larger than the caches), for the time and memory per Gbp.
python3 - "$work/random250.fa" <<'PY'
import random, sys
random.seed(1)
table = bytes.maketrans(bytes(range(256)), b'ACGT' * 64)
with open(sys.argv[1], 'w') as f:
    for rec in range(5):
        f.write(f'>r{rec}\n')
        s = random.randbytes(50_000_000).translate(table).decode()
        f.write('\n'.join(s[i:i + 60] for i in range(0, len(s), 60)) + '\n')
PY
echo
echo "250 Mbp of random sequence (5 records of 50 Mbp), the built-in masker:"
farm-bench -n 3 --timeout 900 -- sh -c "exec $mask $work/random250.fa $work/random250.ours.fa" 2>&1 |
  grep -E '^A (wall|cpu|peak)'
$mask "$work/random250.fa" "$work/random250.ours.fa"
echo
echo "Commands (INPUT then the masked FASTA):"
cat "$work/commands.txt"
