#!/usr/bin/env python3
"""How well the posterior probabilities of quorvane-predict --posteriors hold up.

Usage: posterior_figures.py calibration REF.gtf PRED.gff3 [--plot OUT.png [--title TEXT] [--label L]
                                     [--also LABEL=PRED2.gff3 ...]]
       posterior_figures.py introns PRED.gff3 --sam EST.sam [--from A --to B]
       posterior_figures.py agreement A.gff3 B.gff3 --pieces N:P:O [--margin M]
       posterior_figures.py misses REF.gtf PRED.gff3 [--at P]

calibration: reliability tables of the predicted exons (CDS parts, stop codon
included) and transcripts in bins of their posterior (0-0.1 ... 0.9-1.0, and
>= 0.98): how many, their mean posterior, and the share that the reference
has exactly (an exon: same sequence, strand and ends; a transcript: the same
chain of exons); then the genes as the transcript threshold rises from 0 to
0.9 (gene sensitivity and specificity as tools/evaluate.py counts them, a
transcript without a posterior kept). --plot draws the reliability curves of
exons and transcripts with the count of each bin, PRED and every --also
prediction (other temperatures, say) side by side.

introns: the coding introns of PRED by posterior bin, with the share the
ESTs confirm and contradict (the judge of bench/evidence_figures.py).

misses: the exons of PRED with a posterior of at least P (default 0.98) that
the reference lacks, by kind: beside every annotated exon (in a record's
flank, where the reference may simply have no gene), on the other strand, one
end differing (which end, and the kind of the annotated exon), or both.

agreement: A and B hold the same genome decoded with different pieces (B for
instance as one piece); for every feature with a posterior in both, the
largest difference, split by whether the feature's gene lies at least M bases
(default 100000) from every edge between the pieces of the grid of record
length N, piece length P and overlap O used for A.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import evaluate  # noqa: E402

BINS = [(k / 10, (k + 1) / 10) for k in range(10)]


def bin_of(p):
    return min(int(p * 10), 9)


def posteriors(path):
    """[(seq, strand, type, start, end, posterior, transcript)] of the scored lines of a GFF3 file."""
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            c = line.rstrip("\n").split("\t")
            if len(c) != 9:
                continue
            m = re.search(r"(?:^|;)ID=([^;]+)", c[8]) if c[2] == "mRNA" else re.search(r"Parent=([^;]+)", c[8])
            out.append((c[0], c[6], c[2], int(c[3]), int(c[4]), None if c[5] == "." else float(c[5]),
                        m.group(1) if m else None))
    return out


def table(rows, title):
    """Markdown reliability table of (posterior, correct) pairs."""
    lines = [f"| {title} posterior | count | mean posterior | share correct |", "|---|---|---|---|"]
    curve = []
    for lo, hi in BINS + [(0.98, 1.0)]:
        inside = [(p, ok) for p, ok in rows if (lo <= p <= hi if (lo, hi) == (0.98, 1.0) else bin_of(p) == int(lo * 10))]
        if not inside:
            lines.append(f"| {'>= 0.98' if lo == 0.98 else f'{lo:.1f}-{hi:.1f}'} | 0 | | |")
            continue
        mean = sum(p for p, _ in inside) / len(inside)
        share = sum(ok for _, ok in inside) / len(inside)
        label = ">= 0.98" if lo == 0.98 else f"{lo:.1f}-{hi:.1f}"
        lines.append(f"| {label} | {len(inside)} | {mean:.3f} | {share:.3f} |")
        if lo != 0.98:
            curve.append((mean, share, len(inside)))
    return "\n".join(lines), curve


def scored_rows(ref, path):
    """The prediction of `path` and its (posterior, correct) pairs of exons and transcripts."""
    pred = evaluate.read_genes(path, "include")
    seqs = {v[0] for v in ref.values()}
    ref_exons = {(s, st, a, b) for s, st, _, ex in ref.values() for a, b in ex}
    ref_chains = {(s, st, ex) for s, st, _, ex in ref.values()}
    chain_of = {t: (v[0], v[1], v[3]) for (_, t), v in pred.items()}
    exon_rows, transcript_rows, transcript_p = [], [], {}
    for seq, strand, kind, a, b, p, parent in posteriors(path):
        if seq not in seqs or p is None:
            continue
        if kind == "CDS":
            exon_rows.append((p, (seq, strand, a, b) in ref_exons))
        elif kind == "mRNA":
            transcript_rows.append((p, chain_of.get(parent) in ref_chains))
            transcript_p[parent] = p
    return pred, exon_rows, transcript_rows, transcript_p


def calibration(args):
    ref = evaluate.read_genes(args.ref, "include")
    seqs = {v[0] for v in ref.values()}
    ref_chains = {(s, st, ex) for s, st, _, ex in ref.values()}
    pred, exon_rows, transcript_rows, transcript_p = scored_rows(ref, args.pred)
    text, exon_curve = table(exon_rows, "exon")
    print(text + "\n")
    text, transcript_curve = table(transcript_rows, "transcript")
    print(text + "\n")
    # Filtering: gene Sn and Sp as transcripts below the threshold are left out.
    print("| transcript threshold | genes kept | correct genes kept | gene Sn | gene Sp |")
    print("|---|---|---|---|---|")
    for t in [k / 10 for k in range(10)] + [0.95, 0.98]:
        kept = {k: v for k, v in pred.items() if transcript_p.get(k[1], 1.0) >= t}
        rows, counts = evaluate.evaluate(ref, kept, seqs)
        sn, sp = rows[2][1], rows[2][2]
        correct = sum(1 for v in kept.values() if v[0] in seqs and (v[0], v[1], v[3]) in ref_chains)
        print(f"| {t:.2f} | {counts['pred_genes']} | {correct} | {sn:.3f} | {sp:.3f} |")
    if args.plot:
        series = [(args.label, exon_curve, transcript_curve)]
        for extra in args.also:
            label, _, path = extra.partition("=")
            series.append((label,) + curves(ref, path))
        plot(series, args.title, args.plot)


def curves(ref, path):
    """The exon and transcript reliability curves of one prediction."""
    _, exon_rows, transcript_rows, _ = scored_rows(ref, path)
    return table(exon_rows, "exon")[1], table(transcript_rows, "transcript")[1]


def plot(series, title, out):
    """Reliability above, the number of features per bin below (log scale), exons and transcripts side by side."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(2, 2, figsize=(10, 6.5), sharex=True, gridspec_kw={"height_ratios": [3, 1.3]})
    width = 0.08 / max(1, len(series))
    for col, kind in enumerate(("exons", "transcripts")):
        top, bottom = axes[0][col], axes[1][col]
        top.plot([0, 1], [0, 1], color="grey", linestyle=":", label="perfect calibration")
        for k, (label, *pair) in enumerate(series):
            curve = pair[col]
            top.plot([m for m, _, _ in curve], [s for _, s, _ in curve], marker="os^"[k % 3], label=label)
            centres = [(int(m * 10) + 0.5) / 10 for m, _, _ in curve]
            offset = (k - (len(series) - 1) / 2) * width
            bars = bottom.bar([c + offset for c in centres], [n for _, _, n in curve], width=width, label=label)
            bottom.bar_label(bars, fontsize=7, padding=1)
        top.set_title(f"{kind}: share exactly in the annotation")
        top.set_ylabel("share correct")
        top.set_ylim(-0.02, 1.05)
        top.legend(loc="upper left", fontsize=8)
        top.grid(alpha=0.3)
        bottom.set_yscale("log")
        bottom.set_ylim(0.8, max(n for _, *pair in series for _, _, n in pair[col]) * 6)
        bottom.set_ylabel(f"{kind} per bin")
        bottom.set_xlabel("posterior probability (bins of 0.1; points at the bin's mean)")
        bottom.set_xlim(-0.02, 1.04)
        bottom.set_xticks([k / 10 for k in range(11)])
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(out, dpi=100)


def introns(args):
    import evidence_figures as ef
    sam = ef.sam_alignments(args.sam)
    rows = defaultdict(list)
    scored = {}
    for seq, strand, kind, a, b, p, parent in posteriors(args.pred):
        if kind == "intron" and p is not None:
            scored[(seq, strand, a, b)] = p
    for key, p in scored.items():
        rows[bin_of(p)].append(key)
    print("| intron posterior | introns | confirmed | contradicted | share confirmed | confirmed of those judged |")
    print("|---|---|---|---|---|---|")
    for k, (lo, hi) in enumerate(BINS):
        total, confirmed, contradicted = ef.judge(set(rows[k]), sam=sam, lo=args.lo, hi=args.hi)
        share = f"{confirmed / total:.3f}" if total else ""
        judged = f"{confirmed / (confirmed + contradicted):.3f}" if confirmed + contradicted else ""
        print(f"| {lo:.1f}-{hi:.1f} | {total} | {confirmed} | {contradicted} | {share} | {judged} |")


def misses(args):
    ref = evaluate.read_genes(args.ref, "include")
    seqs = {v[0] for v in ref.values()}
    kind_of = {}
    for seq, strand, _, exons in ref.values():
        for i, (a, b) in enumerate(exons):
            first, last = (i == 0, i == len(exons) - 1) if strand == "+" else (i == len(exons) - 1, i == 0)
            kind_of[(seq, strand, a, b)] = ("single" if first and last else "first" if first
                                            else "last" if last else "internal")
    counts = defaultdict(int)
    for seq, strand, kind, a, b, p, _ in posteriors(args.pred):
        if kind != "CDS" or p is None or p < args.at or seq not in seqs:
            continue
        if (seq, strand, a, b) in kind_of:
            counts["exactly in the reference"] += 1
            continue
        near = [k for k in kind_of if k[0] == seq and k[2] <= b and a <= k[3]]
        same = [k for k in near if k[1] == strand]
        ends = [k for k in same if k[2] == a or k[3] == b]
        if not near:
            what = "beside every annotated exon"
        elif not same:
            what = "over an annotated exon of the other strand"
        elif ends:
            k = ends[0]
            five = (k[2] != a) if strand == "+" else (k[3] != b)
            what = "one end differs: the %s end of an annotated %s exon" % ("5'" if five else "3'", kind_of[k])
        else:
            what = "both ends differ"
        counts[what] += 1
    print(f"| exons at posterior >= {args.at} | count |")
    print("|---|---|")
    for what, n in sorted(counts.items(), key=lambda x: -x[1]):
        print(f"| {what} | {n} |")


def agreement(args):
    n, P, O = (int(x) for x in args.pieces.split(":"))
    edges = []
    for start in range(1, n + 1, P - O):
        end = min(start + P - 1, n)
        edges += [start, end]
        if end == n:
            break
    inner = [e for e in edges if 1 < e < n]

    def genes_and_scores(path):
        out, gene = {}, None
        for seq, strand, kind, a, b, p, _ in posteriors(path):
            if kind == "gene":
                gene = (a, b)
            if p is not None and kind in ("gene", "mRNA", "CDS", "intron"):
                out[(seq, strand, kind, a, b)] = (p, gene)
        return out

    A, B = genes_and_scores(args.a), genes_and_scores(args.b)
    far = near = 0.0
    counts = [0, 0]
    for key, (p, gene) in A.items():
        if key not in B:
            continue
        margin = min(min(abs(gene[0] - e), abs(gene[1] - e)) for e in inner) if inner else 1 << 40
        d = abs(p - B[key][0])
        if margin >= args.margin:
            far = max(far, d)
            counts[0] += 1
        else:
            near = max(near, d)
            counts[1] += 1
    print(f"features compared: {counts[0]} with their gene >= {args.margin} bases from every inner piece edge, "
          f"largest difference {far:.2e}; {counts[1]} nearer, largest difference {near:.2e}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    c = sub.add_parser("calibration")
    c.add_argument("ref")
    c.add_argument("pred")
    c.add_argument("--plot")
    c.add_argument("--title", default="Calibration")
    c.add_argument("--label", default="posteriors", help="the legend's name of PRED")
    c.add_argument("--also", action="append", default=[], metavar="LABEL=PRED.gff3",
                   help="another prediction of the same genes drawn beside PRED (repeatable)")
    i = sub.add_parser("introns")
    i.add_argument("pred")
    i.add_argument("--sam", required=True)
    i.add_argument("--from", dest="lo", type=int, default=1)
    i.add_argument("--to", dest="hi", type=int, default=1 << 62)
    m = sub.add_parser("misses")
    m.add_argument("ref")
    m.add_argument("pred")
    m.add_argument("--at", type=float, default=0.98)
    a = sub.add_parser("agreement")
    a.add_argument("a")
    a.add_argument("b")
    a.add_argument("--pieces", required=True)
    a.add_argument("--margin", type=int, default=100000)
    args = p.parse_args()
    {"calibration": calibration, "introns": introns, "agreement": agreement, "misses": misses}[args.command](args)


if __name__ == "__main__":
    main()
