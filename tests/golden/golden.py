#!/usr/bin/env python3
"""Golden corpus of the decoder: runs a quorvane binary on generated inputs and
records a checksum of everything each run leaves (every output file, standard
output, standard error without the timing lines, exit status), so that a new
build can be compared with a reference byte for byte.

Inputs: random small models (two gc levels, A states, B signals with string,
weight-matrix and external items, composites of periods 1 to 4 with period
and cycle length differing, explicit lengths with and without a tail) on
random records with wildcard bases, records given as pieces, advisor files
(-a, -o), -n; a fly model on examples/fly/genes.fa and, when a FASTA path
is given with --chr, on a few hundred kilobases of it. The fly model is a
frozen copy (fly.hmm, fly.tab beside this script: the codon-aligned model
with weight matrices), so the corpus stays the same when the shipped model
changes. full.txt was recorded with --chr chr2R.2M-7M.fa (bases 2,000,001 to
7,000,000 of arm 2R of Debian's augustus-doc tutorial data).

Usage:
  golden.py record --bin BIN --out SUMS [--quick] [--chr FASTA]
  golden.py check  --bin BIN --ref SUMS [--quick] [--chr FASTA]
check prints every case that differs and exits 1 when any does."""
import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FLAGS = ["-l", "-t", "-e", "-g", "-E"]
LEVELS = ["low", "high"]
WILDCARDS = "NBDHVRYWSMK*"
TRUE_LABELS = "x012beiad345BEIADyY"


def fmt(x):
    return f"{x:.6g}"


# ------------------------------------------------------------- random models

def random_model(rng):
    """(table text, hmm text): every state kind, two gc levels."""
    tab = ["gccontent: low 0 50 high 51 100 :end"]
    hmm = []
    units = []  # (entry states, exit states) of each unit, for the edges

    def table(name, order, zeros):
        for lev in LEVELS:
            tab.append(f"table: {name} {lev} {order}")
            for k in range(4 ** (order + 1)):
                s = "".join("ACGT"[(k >> (2 * i)) & 3] for i in range(order, -1, -1))
                v = 0.0 if zeros and rng.random() < 0.08 else rng.uniform(0.05, 1)
                tab.append(f"  {s} {fmt(v)}")
            tab.append(":end")

    # A states.
    for name, label in (("ig", "x"), ("intr", "i")):
        table(name + "_tab", rng.randrange(4), False)
        hmm.append(f"state {name} A {label} {name}_tab")
        units.append(([name], [name]))

    # Composites: (period, labels of the substates); cycle length and period
    # differ in some.
    comps = [(3, "012"), (1, "i"), (rng.choice([2, 3]), "34"), (2, "aid"), (4, "BE")]
    for c, (period, labels) in enumerate(comps):
        m = rng.choice([1, 1, 2, 3, 5, 8, 20]) if c == 0 else rng.randint(1, 4)
        minus = rng.choice([0, 0, 0, 1, m + 2])
        # Without a tail, a shift past the listed values leaves nothing to normalize.
        g = 0.0 if rng.random() < 0.2 and minus < m else rng.uniform(0.1, 0.95)
        for lev in LEVELS:
            vals = " ".join(fmt(rng.uniform(0.02, 1)) for _ in range(m))
            tab.append(f"distribution: len{c} {lev} period: {period} g: {fmt(g)} m: {m} minus: {minus} {vals} :end")
        subs = []
        for k, label in enumerate(labels):
            sub = f"c{c}s{k}"
            # A composite's shortest stored length must cover its tables' context.
            table(sub + "_tab", rng.randrange(min(3, max(m - minus, 1) * period) + 1), True)
            subs.append(sub)
        hmm.append(f"state comp{c} C len{c} " + " ".join(subs))
        for k, sub in enumerate(subs):
            hmm.append(f"state {sub} A {labels[k]} {sub}_tab")
        units.append((subs, subs))

    # B states: lengths 1 to 4, with external items in some.
    ext_labels = "xib0k"
    for b, length in enumerate([1, 2, 3, 4, 3]):
        for lev in LEVELS:
            items = []
            for _ in range(rng.randint(1, 3)):
                kind = rng.random()
                w = fmt(rng.uniform(0.1, 1))
                if kind < 0.4:
                    items.append(f"string: {w} " + "".join(rng.choice("ACGT") for _ in range(length)))
                elif kind < 0.75 or b < 3:
                    cells = " ".join(f"{base} {pos} {fmt(rng.uniform(0, 1))}" for pos in range(length)
                                     for base in "ACGT")
                    items.append(f"pwm: {w} {cells} :end")
                else:
                    items.append(f"external: {w} {rng.choice(ext_labels)} {rng.randint(-3, length + 2)}")
            tab.append(f"profile: sig{b} {lev} length: {length} " + " ".join(items) + " :end")
        label = "".join(rng.choice(TRUE_LABELS) for _ in range(length))
        hmm.append(f"state sig{b}st B {label} sig{b}")
        units.append(([f"sig{b}st"], [f"sig{b}st"]))

    freqs = []
    edges = set()
    for u in range(len(units)):
        for v in range(len(units)):
            if u != 0 and v != 0 and rng.random() < 0.6:
                continue
            src = rng.choice(units[u][1])
            dst = rng.choice(units[v][0])
            if (src, dst) in edges:
                continue
            edges.add((src, dst))
            freqs.append(f"f{len(freqs)}")
            hmm.append(f"transition {src} {dst} {freqs[-1]}")
    freqs.append("s0")
    hmm.append("start ig s0")
    if rng.random() < 0.5:
        freqs.append("s1")
        hmm.append("start sig1st s1")
    for f in freqs:
        for lev in LEVELS:
            tab.append(f"frequency: {f} {fmt(rng.uniform(0.02, 1))} {lev} :end")
    return "\n".join(tab) + "\n", "\n".join(hmm) + "\n"


def random_bases(rng, n):
    """Blocks of low and high gc, some lower case, some wildcards."""
    out = []
    while len(out) < n:
        gc = rng.choice([0.25, 0.75])
        for _ in range(rng.randint(300, 2000)):
            r = rng.random()
            if r < 0.02:
                c = rng.choice(WILDCARDS)
            else:
                c = rng.choices("ACGT", weights=[1 - gc, gc, gc, 1 - gc])[0]
            out.append(c.lower() if rng.random() < 0.1 else c)
    return "".join(out[:n])


def fasta(records):
    lines = []
    for name, seq in records:
        lines.append(">" + name)
        lines += [seq[i:i + 60] for i in range(0, len(seq), 60)]
    return "\n".join(lines) + "\n"


def pieces(name, seq, size, overlap):
    """Consecutive overlapping pieces named with their coordinates."""
    out, start = [], 0
    while start < len(seq):
        end = min(len(seq), start + size)
        out.append((f"{name} ({start + 1},{end})", seq[start:end]))
        if end == len(seq):
            break
        start = end - overlap
    return out


def advisor_record(rng, name, n):
    """One advisor record over n positions, in the default or the full form."""
    sets = [["x"], ["012", "345"], ["i"], ["b", "e"], []]
    lines = [">" + name, "profiles:"]
    for k, s in enumerate(sets):
        lines.append(f"{k}: " + " ".join(s) + " :end")
    lines.append(":end")

    def values(prof):
        k = len(sets[prof])
        total = rng.uniform(0.3, 0.99)
        cuts = sorted(rng.random() for _ in range(k))
        return [fmt(total * (b - a)) for a, b in zip([0] + cuts, cuts)] if k else []

    if rng.random() < 0.5:
        lines.append("default: 0 " + fmt(rng.uniform(0.2, 0.8)))
        pos = 0
        while True:
            pos += rng.randint(1, 40)
            if pos >= n - 1:  # the last position's entry would end the record itself
                break
            prof = rng.randrange(len(sets))
            lines.append(" ".join([str(pos), str(prof)] + values(prof)))
        lines.append("-1")
    else:
        lines.append("nodefault:")
        for _ in range(n):
            prof = rng.randrange(len(sets))
            lines.append(" ".join([str(prof)] + values(prof)))
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------------ cases

class Case:
    def __init__(self, name, hmm, tab, fa, flags, files=None):
        self.name, self.hmm, self.tab, self.fa, self.flags = name, hmm, tab, fa, flags
        self.files = files or {}  # name -> text written beside the inputs


def random_cases(count):
    cases = []
    for seed in range(1, count + 1):
        rng = random.Random(seed)
        tab, hmm = random_model(rng)
        records = []
        for r in range(rng.randint(1, 3)):
            records.append((f"rec{seed}_{r} some description", random_bases(rng, rng.randint(1, 4000))))
        if seed % 3 == 0:
            records += pieces(f"chrP{seed}", random_bases(rng, 7000), 2500, rng.choice([0, 300]))
        files = {"model.hmm": hmm, "model.tab": tab, "in.fa": fasta(records)}
        # Random labels rarely form genes, and the gene writers stop at the
        # first that does not: most runs write labels only.
        flags = list(FLAGS) if seed % 6 == 0 else ["-l"]
        if seed % 4 == 1:
            files["a.adv"] = "".join(advisor_record(rng, n, len(s)) for n, s in records)
            flags += ["-a", "a.adv"]
        if seed % 4 in (1, 2):
            files["o.adv"] = "".join(advisor_record(rng, n, len(s)) for n, s in records)
            flags += ["-o", "o.adv"]
        if seed % 5 == 0:
            flags.append("-n")
        cases.append(Case(f"random{seed}", "model.hmm", "model.tab", "in.fa", flags, files))
    return cases


def zero_case():
    """A record no path can label (exit status 1) between two that decode."""
    tab = ("gccontent: all 0 100 :end\nfrequency: one 1 * :end\nfrequency: half 0.5 * :end\n"
           "table: t all 0 A 0.5 C 0.5 G 0 T 0 :end\n")
    hmm = "state a A x t\nstart a one\ntransition a a half\n"
    fa = fasta([("ok1", "ACCA"), ("zero", "ACGA"), ("ok2", "CNNA")])
    return Case("zero_probability", "m.hmm", "m.tab", "in.fa", list(FLAGS), {"m.hmm": hmm, "m.tab": tab, "in.fa": fa})


def infinite_case():
    """A table value beyond the double range (+inf in log space) with -n: products meet inf and zero."""
    tab = ("gccontent: all 0 100 :end\nfrequency: one 1 * :end\nfrequency: half 0.5 * :end\n"
           "table: t all 0 A 1e400 C 0.5 G 0 T 0.2 :end\ntable: u all 0 A 0.3 C 0.5 G 0.1 T 0.2 :end\n")
    hmm = ("state a A x t\nstate b A i u\nstart a one\nstart b one\ntransition a a half\n"
           "transition a b half\ntransition b a half\ntransition b b half\n")
    fa = fasta([("s", "ACGTAACCGGTTA"), ("r", "AAAA"), ("q", "GGTA")])
    return Case("infinite_value", "m.hmm", "m.tab", "in.fa", ["-l", "-n"], {"m.hmm": hmm, "m.tab": tab, "in.fa": fa})


def fly_cases(chr_path):
    here = os.path.dirname(os.path.abspath(__file__))
    hmm = os.path.join(here, "fly.hmm")
    tab = os.path.join(here, "fly.tab")
    genes = os.path.join(ROOT, "examples/fly/genes.fa")
    cases = [Case("fly_genes", hmm, tab, genes, list(FLAGS))]
    with open(genes) as f:
        text = f.read()
    records = [(r.split("\n", 1)[0], "".join(r.split("\n", 1)[1].split())) for r in text.split(">")[1:]]
    rng = random.Random(99)
    adv = "".join(advisor_record(rng, n, len(s)) for n, s in records)
    cases.append(Case("fly_genes_advisor", hmm, tab, genes, FLAGS + ["-a", "a.adv"], {"a.adv": adv}))
    wild = [(n, "".join(rng.choice(WILDCARDS) if rng.random() < 0.03 else c for c in s)) for n, s in records]
    cases.append(Case("fly_genes_wildcards", hmm, tab, "in.fa", FLAGS + ["-n"], {"in.fa": fasta(wild)}))
    if chr_path:
        with open(chr_path) as f:
            f.readline()
            seq = []
            total = 0
            for line in f:
                seq.append(line.strip())
                total += len(seq[-1])
                if total >= 400000:
                    break
        seq = "".join(seq)
        cases.append(Case("fly_chr_200k", hmm, tab, "in.fa", list(FLAGS),
                          {"in.fa": fasta([("chr2R", seq[:200000])])}))
        cases.append(Case("fly_chr_pieces", hmm, tab, "in.fa", list(FLAGS),
                          {"in.fa": fasta(pieces("chr2R", seq[200000:400000], 60000, 5000))}))
    return cases


def all_cases(quick, chr_path):
    if quick:
        return random_cases(8) + [zero_case(), infinite_case()] + fly_cases(None)[:1]
    return random_cases(60) + [zero_case(), infinite_case()] + fly_cases(chr_path)


# --------------------------------------------------------------- running

def clean_stderr(text):
    """Standard error without the progress and elapsed time messages."""
    parts = text.split("\r")
    keep = [p for p in parts if not p.startswith("Progress:") and not p.startswith("Total time for this sequence")]
    return "\r".join(keep)


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


def run_case(binary, case, workdir):
    d = os.path.join(workdir, case.name)
    os.makedirs(d)
    for name, text in case.files.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
    out = os.path.join(d, "out")
    os.makedirs(out)
    cmd = [binary] + case.flags + [os.path.join(d, case.hmm), os.path.join(d, case.tab),
                                   os.path.join(d, case.fa), "res"]
    cmd = [os.path.join(d, a) if a in case.files else a for a in cmd]
    p = subprocess.run(cmd, cwd=out, capture_output=True)
    lines = [f"{case.name} status {p.returncode}",
             f"{case.name} stdout {digest(p.stdout)}",
             f"{case.name} stderr {digest(clean_stderr(p.stderr.decode('latin-1')).encode('latin-1'))}"]
    for fn in sorted(os.listdir(out)):
        with open(os.path.join(out, fn), "rb") as f:
            lines.append(f"{case.name} file {fn} {digest(f.read())}")
    return lines


def run_all(binary, quick, chr_path):
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for case in all_cases(quick, chr_path):
            lines += run_case(binary, case, tmp)
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("mode", choices=["record", "check"])
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out")
    ap.add_argument("--ref")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--chr")
    a = ap.parse_args()
    lines = run_all(os.path.abspath(a.bin), a.quick, a.chr)
    if a.mode == "record":
        with open(a.out, "w") as f:
            f.write("\n".join(lines) + "\n")
        print(f"{len(lines)} checksums written to {a.out}")
        return 0
    with open(a.ref) as f:
        ref = f.read().split("\n")[:-1]
    if ref == lines:
        print(f"golden corpus: {len(lines)} checksums match")
        return 0
    refset, newset = set(ref), set(lines)
    for line in ref:
        if line not in newset:
            print("expected: " + line)
    for line in lines:
        if line not in refset:
            print("got:      " + line)
    print("golden corpus: MISMATCH")
    return 1


if __name__ == "__main__":
    sys.exit(main())
