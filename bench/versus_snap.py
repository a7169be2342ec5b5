#!/usr/bin/env python3
"""Quorvane beside SNAP on one record, and Quorvane's memory as the record grows.

Runs `quorvane -t` with the fly model and SNAP with its fly HMM on the same
FASTA record, alternating (Quorvane, SNAP, Quorvane, ...), and prints CPU time
(user + system), wall time, peak resident memory and bases per second of each
run, the medians, and the median of the pairwise ratios Quorvane / SNAP. Then
decodes the first 1, 2, 5 and 10 Mbp of a chromosome once each and prints
Quorvane's peak memory. Figures are the operating system's accounting of each
finished process (as /usr/bin/time -v reports them).

Usage: versus_snap.py --quorvane build/quorvane --record chr2R.2M-7M.fa
                      --chromosome chr2R.fa [--runs 3] [--snap snap-hmm]
                      [--snap-model /usr/share/snap/HMM/D.melanogaster.hmm]
Build Quorvane first, Release: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j2"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measure(cmd, cwd):
    """(cpu seconds, wall seconds, peak MiB) of one run; output thrown away."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{cmd[0]} exited with status {code}")
    return ru.ru_utime + ru.ru_stime, wall, ru.ru_maxrss / 1024.0


def bases_in(path):
    n = 0
    with open(path) as f:
        for line in f:
            if not line.startswith(">"):
                n += len(line.strip())
    return n


def prefix(path, bases, out):
    """The first `bases` bases of the first record of path, as one record."""
    got = []
    total = 0
    with open(path) as f:
        name = f.readline().split()[0]
        for line in f:
            if line.startswith(">"):
                break
            got.append(line.strip())
            total += len(got[-1])
            if total >= bases:
                break
    seq = "".join(got)[:bases]
    if len(seq) < bases:
        sys.exit(f"{path} has fewer than {bases} bases in its first record")
    with open(out, "w") as f:
        f.write(f"{name}\n")
        for i in range(0, len(seq), 60):
            f.write(seq[i:i + 60] + "\n")


def row(name, figs, bases):
    cpu = statistics.median(f[0] for f in figs)
    wall = statistics.median(f[1] for f in figs)
    mem = statistics.median(f[2] for f in figs)
    runs = ", ".join(f"{c:.1f}" for c, _, _ in figs)
    print(f"| {name} | {cpu:.1f} s ({runs}) | {wall:.1f} s | {mem:.0f} MiB | {bases / wall / 1000:.0f} kbp/s |")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--quorvane", required=True)
    ap.add_argument("--record", required=True, help="FASTA file with the record decoded by both")
    ap.add_argument("--chromosome", help="FASTA file whose first 1, 2, 5, 10 Mbp show the memory growth")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--snap", default="snap-hmm")
    ap.add_argument("--snap-model", default="/usr/share/snap/HMM/D.melanogaster.hmm")
    a = ap.parse_args()
    quorvane = os.path.abspath(a.quorvane)
    model = [os.path.join(ROOT, "models/fly/fly.hmm"), os.path.join(ROOT, "models/fly/fly.tab")]
    record = os.path.abspath(a.record)
    bases = bases_in(record)

    with tempfile.TemporaryDirectory() as tmp:
        q, s = [], []
        for r in range(a.runs):
            q.append(measure([quorvane, "-t"] + model + [record, "out"], tmp))
            s.append(measure([a.snap, a.snap_model, record], tmp))
            print(f"run {r + 1}: Quorvane {q[-1][0]:.1f} s CPU, {q[-1][2]:.0f} MiB; "
                  f"SNAP {s[-1][0]:.1f} s CPU, {s[-1][2]:.0f} MiB", flush=True)
        print(f"\n{os.path.basename(record)}, {bases} bases, {a.runs} alternating runs each, medians:\n")
        print("| tool | CPU time (user + system; each run) | wall time | peak memory | bases/s (wall) |")
        print("|---|---|---|---|---|")
        row("Quorvane, `models/fly`", q, bases)
        row(f"SNAP (`{a.snap}` {os.path.basename(a.snap_model)})", s, bases)
        ratios = [[qq[k] / ss[k] for qq, ss in zip(q, s)] for k in range(3)]
        print(f"| ratio Quorvane / SNAP, median of the pairs | {statistics.median(ratios[0]):.2f} | "
              f"{statistics.median(ratios[1]):.2f} | {statistics.median(ratios[2]):.2f} | |")

        if a.chromosome:
            print("\nQuorvane's peak memory by record length (first bases of "
                  f"{os.path.basename(a.chromosome)}, one run each):\n")
            print("| bases | peak memory | CPU time |")
            print("|---|---|---|")
            for mbp in (1, 2, 5, 10):
                fa = os.path.join(tmp, f"first{mbp}.fa")
                prefix(a.chromosome, mbp * 1000000, fa)
                cpu, _, mem = measure([quorvane, "-t"] + model + [fa, "out"], tmp)
                print(f"| {mbp} Mbp | {mem:.0f} MiB | {cpu:.1f} s |", flush=True)
                os.remove(fa)


if __name__ == "__main__":
    main()
