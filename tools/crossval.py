#!/usr/bin/env python3
"""Cross-validates trainer options on annotated sequences.

Usage: crossval.py [--folds K] [--jobs J] <train.fa> <train.gtf> <workdir> [trainer options...]

Splits the sequences (at least K of them) into K folds (every K-th sequence), trains on K-1 folds
with the given quorvane-train options, decodes the held-out fold with the
engine, and prints the evaluator's table for all held-out predictions
together, with the decoding time, then the mean and spread of each level's F1
over the folds. Binaries are taken from build/ beside tools/.
"""
import os
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRAIN = os.path.join(ROOT, "build", "quorvane-train")
ENGINE = os.path.join(ROOT, "build", "quorvane")
EVALUATE = os.path.join(ROOT, "tools", "evaluate.py")


def read_fasta(path):
    records, name = [], None
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                name = line[1:].split()[0]
                records.append((name, [line]))
            elif name is not None:
                records[-1][1].append(line)
    return records


def run_fold(k, folds, records, gtf_lines, work, options):
    held = {name for i, (name, _) in enumerate(records) if i % folds == k}
    d = os.path.join(work, f"fold{k}")
    os.makedirs(d, exist_ok=True)
    with open(f"{d}/train.fa", "w") as tf, open(f"{d}/test.fa", "w") as hf:
        for name, lines in records:
            (hf if name in held else tf).writelines(lines)
    with open(f"{d}/train.gtf", "w") as f:
        f.writelines(l for l in gtf_lines if l.split("\t")[0] not in held)
    trained = subprocess.run([TRAIN, *options, f"{d}/train.fa", f"{d}/train.gtf", f"{d}/model"],
                             capture_output=True, text=True)
    if trained.returncode != 0:
        raise RuntimeError(f"training fold {k} failed: " + (trained.stderr.strip().splitlines() or ["?"])[-1])
    t = time.time()
    subprocess.run([ENGINE, "-t", f"{d}/model.hmm", f"{d}/model.tab", f"{d}/test.fa", f"{d}/pred"],
                   check=True, capture_output=True)
    return time.time() - t, sum(len(l) - 1 for _, ls in records if _ in held for l in ls[1:])


def fail(message):
    print(f"crossval.py: {message}", file=sys.stderr)
    sys.exit(2)


def main(argv):
    folds, jobs, args = 4, 2, argv[1:]
    while args and args[0] in ("--folds", "--jobs"):
        if args[0] == "--folds":
            folds = int(args[1])
        else:
            jobs = int(args[1])
        args = args[2:]
    if len(args) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    fasta, gtf, work, options = args[0], args[1], args[2], args[3:]
    records = read_fasta(fasta)
    if folds < 2:
        fail(f"--folds needs at least 2 folds, not {folds}")
    if len(records) < folds:
        # A fold without sequences would be scored as a table of zeros.
        fail(f"{fasta}: {len(records)} sequences, fewer than the {folds} folds")
    with open(gtf) as f:
        gtf_lines = [l for l in f if l.strip() and not l.startswith("#")]
    os.makedirs(work, exist_ok=True)
    try:
        with ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda k: run_fold(k, folds, records, gtf_lines, work, options), range(folds)))
    except RuntimeError as e:
        fail(str(e))
    with open(f"{work}/pred.gtf", "w") as out:
        for k in range(folds):
            with open(f"{work}/fold{k}/pred.gtf") as f:
                out.write(f.read())
    seconds = sum(r[0] for r in results)
    bases = sum(r[1] for r in results)
    print("options:", " ".join(options) or "(defaults)")
    print(f"decoding: {bases} bases in {seconds:.1f} s, {bases / seconds / 1000:.0f} kbp/s")
    sys.stdout.flush()
    subprocess.run([sys.executable, EVALUATE, gtf, f"{work}/pred.gtf"], check=True)
    # The spread: each fold scored on its own sequences.
    per_fold = {}
    for k in range(folds):
        held = {name for i, (name, _) in enumerate(records) if i % folds == k}
        ref = f"{work}/fold{k}/reference.gtf"
        with open(ref, "w") as f:
            f.writelines(l for l in gtf_lines if l.split("\t")[0] in held)
        table = subprocess.run([sys.executable, EVALUATE, ref, f"{work}/fold{k}/pred.gtf"], check=True,
                               capture_output=True, text=True).stdout
        for line in table.splitlines():
            words = line.split()
            if len(words) == 4 and words[0] in ("Nucleotide", "Exon", "Gene"):
                per_fold.setdefault(words[0], []).append(float(words[3]))
    for level, values in per_fold.items():
        print(f"{level} F1 per fold: mean {statistics.mean(values):.3f}, standard deviation "
              f"{statistics.stdev(values):.3f}, from {min(values):.3f} to {max(values):.3f}")


if __name__ == "__main__":
    main(sys.argv)
