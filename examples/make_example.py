#!/usr/bin/env python3
"""Writes the example gene model (gene.hmm, gene.tab) and a synthetic
sequence (example.fa) with genes planted on both strands.

The model: intergenic (x); forward genes = start signal (b12), coding
composite of period 3 (0 1 2), optional introns (donor dd, intron i,
acceptor aa), stop signal (01e); reverse genes mirror it left to right
(stop E43, coding 5 4 3, introns AA I DD, start 54B). Tables are order 0,
one per codon position, so a few kilobases are enough to show decoding."""
import random

COMP = {"A": "T", "C": "G", "G": "C", "T": "A"}
# Base composition per codon position (forward strand) and elsewhere.
CODING = [
    {"A": 0.30, "C": 0.20, "G": 0.35, "T": 0.15},
    {"A": 0.35, "C": 0.25, "G": 0.15, "T": 0.25},
    {"A": 0.15, "C": 0.35, "G": 0.35, "T": 0.15},
]
INTERGENIC = {"A": 0.32, "C": 0.18, "G": 0.18, "T": 0.32}
INTRON = {"A": 0.35, "C": 0.15, "G": 0.15, "T": 0.35}


def revcomp(s):
    return "".join(COMP[c] for c in reversed(s))


def complement_dist(d):
    return {COMP[b]: p for b, p in d.items()}


def table(name, dist):
    lines = [f"table: {name} all 0"]
    lines += [f"  {b} {dist[b]}" for b in "ACGT"]
    lines.append(":end")
    return "\n".join(lines)


def write_tables(path):
    out = ["# Example gene model: parameters", "gccontent: all 0 100 :end", ""]
    freqs = {
        "one": 1.0, "ig_stay": 0.995, "ig_gene": 0.0025,
        "exon_stop": 0.5, "exon_intron": 0.5,
        "intron_stay": 0.99, "intron_leave": 0.01,
    }
    for f, v in freqs.items():
        out.append(f"frequency: {f} {v} * :end")
    out.append("")
    # Coding segments: explicit lengths of 1..60 codons, then a geometric tail.
    vals = " ".join("%.4f" % (1.0 / 60) for _ in range(60))
    out.append(f"distribution: cds_len * period: 3 g: 0.99 m: 60 minus: 0\n  {vals}\n:end\n")
    out.append(table("ig_tab", INTERGENIC))
    out.append(table("int_tab", INTRON))
    out.append(table("rint_tab", complement_dist(INTRON)))
    for k in range(3):
        out.append(table(f"c{k}_tab", CODING[k]))
        out.append(table(f"r{k}_tab", complement_dist(CODING[k])))
    out.append("")
    signals = {
        "start_prof": ("string:", "ATG"), "stop_prof": None,
        "donor_prof": ("string:", "GT"), "acc_prof": ("string:", "AG"),
        "rstart_prof": ("string:", "CAT"), "rstop_prof": None,
        "rdonor_prof": ("string:", "AC"), "racc_prof": ("string:", "CT"),
    }
    for name, item in signals.items():
        if name == "stop_prof":
            items = ["string: 1 TAA", "string: 1 TAG", "string: 1 TGA"]
            length = 3
        elif name == "rstop_prof":
            items = ["string: 1 TTA", "string: 1 CTA", "string: 1 TCA"]
            length = 3
        else:
            items = [f"{item[0]} 1 {item[1]}"]
            length = len(item[1])
        out.append(f"profile: {name} * length: {length}")
        out += ["  " + i for i in items]
        out.append(":end")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


HMM = """# Example gene model: topology
state ig A x ig_tab
# forward strand
state start B b12 start_prof
state cds C cds_len c0 c1 c2
state c0 A 0 c0_tab
state c1 A 1 c1_tab
state c2 A 2 c2_tab
state stop B 01e stop_prof
state donor B dd donor_prof
state intron A i int_tab
state acceptor B aa acc_prof
# reverse strand, left to right
state rstop B E43 rstop_prof
state rcds C cds_len r5 r4 r3
state r5 A 5 r2_tab
state r4 A 4 r1_tab
state r3 A 3 r0_tab
state rstart B 54B rstart_prof
state racceptor B AA racc_prof
state rintron A I rint_tab
state rdonor B DD rdonor_prof

start ig one
transition ig ig ig_stay
transition ig start ig_gene
transition ig rstop ig_gene
transition start c0 one
transition c2 stop exon_stop
transition c2 donor exon_intron
transition donor intron one
transition intron intron intron_stay
transition intron acceptor intron_leave
transition acceptor c0 one
transition stop ig one
transition rstop r5 one
transition r3 rstart exon_stop
transition r3 racceptor exon_intron
transition racceptor rintron one
transition rintron rintron intron_stay
transition rintron rdonor intron_leave
transition rdonor r5 one
transition rstart ig one
"""


def draw(rng, dist, n):
    bases = "ACGT"
    return "".join(rng.choices(bases, weights=[dist[b] for b in bases], k=n))


def coding(rng, codons):
    stops = {"TAA", "TAG", "TGA"}
    out = []
    while len(out) < codons:
        c = "".join(draw(rng, CODING[k], 1) for k in range(3))
        if c not in stops:
            out.append(c)
    return "".join(out)


def forward_gene(rng, exons):
    body = "ATG" + coding(rng, rng.randint(40, 90))
    for _ in range(exons - 1):
        body += "GT" + draw(rng, INTRON, rng.randint(60, 150)) + "AG" + coding(rng, rng.randint(30, 70))
    return body + rng.choice(["TAA", "TAG", "TGA"])


def write_fasta(path):
    rng = random.Random(7)
    seq = draw(rng, INTERGENIC, 400)
    seq += forward_gene(rng, 2)
    seq += draw(rng, INTERGENIC, 500)
    seq += revcomp(forward_gene(rng, 1))
    seq += draw(rng, INTERGENIC, 400)
    seq += forward_gene(rng, 1)
    seq += draw(rng, INTERGENIC, 300)
    with open(path, "w") as f:
        f.write(">example synthetic sequence with three genes\n")
        for i in range(0, len(seq), 60):
            f.write(seq[i:i + 60] + "\n")


if __name__ == "__main__":
    write_tables("gene.tab")
    with open("gene.hmm", "w") as f:
        f.write(HMM)
    write_fasta("example.fa")
