#!/bin/sh
# Rebuilds the fly model (fly.hmm, fly.tab) in this folder from the training
# genes of Debian's augustus-doc package (apt-get install augustus-doc).
# Usage: models/fly/build.sh [build directory holding quorvane-train]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
data=/usr/share/doc/augustus/tutorial/results
gb=$data/genes.gb.train
[ -f "$gb" ] || gb=$gb.gz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tools/gb2gtf.py" "$gb" "$work/train.fa" "$work/train.gtf"
# Options chosen by 4-fold cross-validation on the training genes (docs/TRAINING_NOTEBOOK.md).
"$build/quorvane-train" $(cat "$here/options") "$work/train.fa" "$work/train.gtf" "$here/fly"
