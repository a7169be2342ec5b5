#!/usr/bin/env python3
"""Whole-genome benchmark: quorvane-predict beside SNAP on one genome, and cost per base.

Usage: genome_vs_snap.py [--predict BIN] [--threads N] [--rounds R] [--sizes LIST] [--work DIR] <genome.fa>

1. Runs, alternating, R times each (default 3), `quorvane-predict -j N --model fly` (N = 2) and
   SNAP with its fly HMM (`snap-hmm D.melanogaster.hmm`) on <genome.fa>, each under GNU time;
   prints wall time, CPU time (user + system) and peak resident memory of every run, the medians
   and the median ratios (quorvane-predict / SNAP).
2. Decodes prefixes of the genome's first record (--sizes, in Mbp, default 1,5,10,21; a size past
   the record's end takes the whole record; for a genome of one record that row repeats the medians
   of part 1) with the same quorvane-predict command, and prints the cost per base: CPU and wall
   microseconds per base and the peak memory of each.

Without --predict, the Release build's build/quorvane-predict is used (built when missing).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SNAP_HMM = "/usr/share/snap/HMM/D.melanogaster.hmm"


def timed(command, stdout, workdir):
    """(wall s, CPU s, peak MB) of one run of command under GNU time."""
    timing = os.path.join(workdir, "time.txt")
    with open(stdout, "wb") as out, open(os.path.join(workdir, "stderr.txt"), "wb") as err:
        status = subprocess.call(["/usr/bin/time", "-f", "%e %U %S %M", "-o", timing] + command,
                                 stdout=out, stderr=err)
    if status != 0:
        sys.exit("%s ended with status %d (see %s)"
                 % (command[0], status, os.path.join(workdir, "stderr.txt")))
    wall, user, system, peak_kb = open(timing).read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak_kb) / 1024.0


def build_predict():
    build = os.path.join(ROOT, "build")
    binary = os.path.join(build, "quorvane-predict")
    if not os.path.exists(binary):
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
                              stdout=subprocess.DEVNULL)
        subprocess.check_call(["cmake", "--build", build, "-j2", "--target", "quorvane-predict"],
                              stdout=subprocess.DEVNULL)
    return binary


def first_record(path):
    """Header line and bases of the genome's first record."""
    header, parts = None, []
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                if header is not None:
                    break
                header = line
            elif header is not None:
                parts.append(line.strip())
    if header is None:
        sys.exit("%s: no FASTA record" % path)
    return header, "".join(parts)


def write_fasta(path, header, bases):
    with open(path, "w") as f:
        f.write(header)
        for i in range(0, len(bases), 60):
            f.write(bases[i:i + 60] + "\n")


def row(cells):
    return "| " + " | ".join(cells) + " |"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--predict", help="quorvane-predict to run (default: the Release build's)")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="1,5,10,21", help="prefix sizes in Mbp, comma-separated")
    parser.add_argument("--work", help="folder for outputs (default: a temporary one)")
    parser.add_argument("genome")
    args = parser.parse_args()

    predict = os.path.abspath(args.predict) if args.predict else build_predict()
    genome = os.path.abspath(args.genome)
    work = args.work or tempfile.mkdtemp(prefix="genome-bench-")
    os.makedirs(work, exist_ok=True)
    predict_command = [predict, "-j", str(args.threads), "--model", "fly", "--quiet",
                       "-o", os.path.join(work, "predict.gff3"),
                       "--proteins", os.path.join(work, "predict.faa")]

    # 1. Alternating runs on the whole genome.
    runs = {"quorvane-predict": [], "SNAP": []}
    print("## %s: quorvane-predict -j%d --model fly and snap-hmm %s, alternating\n"
          % (os.path.basename(genome), args.threads, os.path.basename(SNAP_HMM)))
    print(row(["run", "tool", "wall s", "CPU s", "peak MB"]))
    print(row(["---"] * 5))
    for r in range(args.rounds):
        for tool, command, out in (("quorvane-predict", predict_command + [genome], os.devnull),
                                   ("SNAP", ["snap-hmm", SNAP_HMM, genome], os.path.join(work, "snap.zff"))):
            result = timed(command, out, work)
            runs[tool].append(result)
            print(row([str(r + 1), tool, "%.1f" % result[0], "%.1f" % result[1], "%.0f" % result[2]]),
                  flush=True)

    medians = {tool: [statistics.median(x[k] for x in results) for k in range(3)]
               for tool, results in runs.items()}
    print("\n" + row(["median", "wall s", "CPU s", "peak MB"]))
    print(row(["---"] * 4))
    for tool, m in medians.items():
        print(row([tool, "%.1f" % m[0], "%.1f" % m[1], "%.0f" % m[2]]))
    q, s = medians["quorvane-predict"], medians["SNAP"]
    ratios = ["%.2f" % (q[k] / s[k]) if s[k] else "-" for k in range(3)]
    print(row(["ratio quorvane-predict / SNAP"] + ratios), flush=True)

    # 2. Cost per base on prefixes of the first record.
    header, bases = first_record(genome)
    print("\n## cost per base, prefixes of %s" % header.strip())
    print(row(["Mbp", "bases", "wall s", "CPU s", "wall us/base", "CPU us/base", "peak MB"]))
    print(row(["---"] * 7))
    prefix = os.path.join(work, "prefix.fa")
    with open(genome) as f:
        single_record = sum(1 for line in f if line.startswith(">")) == 1
    for size in (float(x) for x in args.sizes.split(",")):
        n = min(int(size * 1000000), len(bases))
        if n == len(bases) and single_record:
            # The whole genome: the medians of part 1 rather than a fourth run.
            wall, cpu, peak = q
        else:
            write_fasta(prefix, header, bases[:n])
            wall, cpu, peak = timed(predict_command + [prefix], os.devnull, work)
        print(row(["%g" % size, str(n), "%.1f" % wall, "%.1f" % cpu, "%.2f" % (wall * 1e6 / n),
                   "%.2f" % (cpu * 1e6 / n), "%.0f" % peak]), flush=True)
    os.remove(prefix)


if __name__ == "__main__":
    main()
