#!/usr/bin/env python3
"""Writes a gene model of realistic shape (bench.hmm, bench.tab) and a
synthetic sequence (bench.fa) for the decoding benchmark.

Model: intergenic states on both sides, genes on both strands, each with
start and stop signals, a coding composite of period 3 (three substates,
explicit lengths up to M codons, then a geometric tail), and introns made of
donor signal, intron state and acceptor signal. Coding tables are order 5,
intron and intergenic order 4, and every table, distribution and frequency
is given separately for three gc levels.

Usage: make_model.py OUTDIR [BASES] [M]"""
import itertools
import os
import random
import sys

LEVELS = [("low", 0, 40), ("mid", 41, 55), ("high", 56, 100)]
COMP = {"A": "T", "C": "G", "G": "C", "T": "A"}


def revcomp(s):
    return "".join(COMP[c] for c in reversed(s))


def table(name, order, rng, bias):
    """One block per gc level, counts for every string of order+1 bases."""
    out = []
    for lev, _, _ in LEVELS:
        out.append(f"table: {name} {lev} {order}")
        for ctx in itertools.product("ACGT", repeat=order + 1):
            s = "".join(ctx)
            out.append(f"  {s} {rng.uniform(0.2, 1.0) * bias.get(s[-1], 1.0):.5f}")
        out.append(":end")
    return "\n".join(out)


def pwm(name, consensus, rng):
    out = [f"profile: {name} * length: {len(consensus)}", f"  string: 0.3 {consensus}", "  pwm: 0.7"]
    for pos, c in enumerate(consensus):
        for b in "ACGT":
            v = 0.85 if b == c else rng.uniform(0.01, 0.1)
            out.append(f"    {b} {pos} {v:.4f}")
    out += ["  :end", ":end"]
    return "\n".join(out)


def write_model(outdir, m, rng):
    tab = ["gccontent: " + " ".join(f"{n} {a} {b}" for n, a, b in LEVELS) + " :end"]
    freqs = {"one": 1.0, "ig_stay": 0.9995, "ig_gene": 0.00025, "exon_stop": 0.6, "exon_intron": 0.4,
             "intron_stay": 0.995, "intron_leave": 0.005}
    for f, v in freqs.items():
        for lev, _, _ in LEVELS:
            tab.append(f"frequency: {f} {v * rng.uniform(0.95, 1.0):.6f} {lev} :end")
    for lev, _, _ in LEVELS:
        vals = " ".join(f"{rng.uniform(0.5, 1.5):.4f}" for _ in range(m))
        tab.append(f"distribution: cds_len {lev} period: 3 g: 0.995 m: {m} minus: 0\n  {vals}\n:end")
    tab.append(table("ig_tab", 4, rng, {}))
    tab.append(table("int_tab", 4, rng, {"A": 1.2, "T": 1.2}))
    tab.append(table("rint_tab", 4, rng, {"A": 1.2, "T": 1.2}))
    for k in range(3):
        tab.append(table(f"c{k}_tab", 5, rng, {"G": 1.3}))
        tab.append(table(f"r{k}_tab", 5, rng, {"C": 1.3}))
    signals = {"start_prof": "GCCATGG", "stop_prof": "TAAGT", "donor_prof": "AGGTAAGT",
               "acc_prof": "TTTCAGG"}
    for name, cons in signals.items():
        tab.append(pwm(name, cons, rng))
        tab.append(pwm("r" + name, revcomp(cons), rng))
    with open(os.path.join(outdir, "bench.tab"), "w") as f:
        f.write("\n".join(tab) + "\n")

    hmm = """state ig A x ig_tab
state start B yyybeee start_prof
state cds C cds_len c0 c1 c2
state c0 A 0 c0_tab
state c1 A 1 c1_tab
state c2 A 2 c2_tab
state stop B 0eyyy stop_prof
state donor B 12dddddd donor_prof
state intron A i int_tab
state acceptor B aaaaaa0 acc_prof
state rstop B YYYEE rstop_prof
state rcds C cds_len r5 r4 r3
state r5 A 5 r2_tab
state r4 A 4 r1_tab
state r3 A 3 r0_tab
state rstart B EEEBYYY rstart_prof
state racceptor B 5AAAAAA racc_prof
state rintron A I rint_tab
state rdonor B DDDDDD43 rdonor_prof
start ig one
transition ig ig ig_stay
transition ig start ig_gene
transition ig rstop ig_gene
transition start c1 one
transition c2 stop exon_stop
transition c2 donor exon_intron
transition donor intron one
transition intron intron intron_stay
transition intron acceptor intron_leave
transition acceptor c1 one
transition stop ig one
transition rstop r3 one
transition r4 rstart exon_stop
transition r4 racceptor exon_intron
transition racceptor rintron one
transition rintron rintron intron_stay
transition rintron rdonor intron_leave
transition rdonor r3 one
transition rstart ig one
"""
    with open(os.path.join(outdir, "bench.hmm"), "w") as f:
        f.write(hmm)


def write_sequence(outdir, bases, rng):
    """Blocks of varying gc content, with coding-like stretches between them."""
    out, total = [], 0
    while total < bases:
        gc = rng.choice([0.35, 0.48, 0.6])
        n = rng.randint(2000, 20000)
        block = "".join(rng.choices("ACGT", weights=[1 - gc, gc, gc, 1 - gc], k=n))
        if rng.random() < 0.5:
            codons = rng.randint(100, 600)
            block += "GCCATGG" + "".join(rng.choice(["GCC", "GAA", "CTG", "AAG", "GGC", "ATC"])
                                         for _ in range(codons)) + "TAAGT"
        out.append(block)
        total += len(block)
    seq = "".join(out)[:bases]
    with open(os.path.join(outdir, "bench.fa"), "w") as f:
        f.write(">bench synthetic sequence\n")
        for i in range(0, len(seq), 60):
            f.write(seq[i:i + 60] + "\n")


def main():
    outdir = sys.argv[1]
    bases = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    m = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    rng = random.Random(7)
    os.makedirs(outdir, exist_ok=True)
    write_model(outdir, m, rng)
    write_sequence(outdir, bases, rng)


if __name__ == "__main__":
    main()
