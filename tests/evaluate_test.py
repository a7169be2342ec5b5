#!/usr/bin/env python3
"""Runs tools/evaluate.py on a hand-made reference and prediction."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "tools", "evaluate.py")

# Reference in the usual convention (stop codon on its own line):
#   gene A, + strand: exons 101-200 and 301-400 (stop codon 398-400)
#   gene B, - strand: exon 501-600 (stop codon 501-503)
REFERENCE = """\
s1\tref\tCDS\t101\t200\t.\t+\t0\tgene_id "A"; transcript_id "A.1";
s1\tref\tCDS\t301\t397\t.\t+\t2\tgene_id "A"; transcript_id "A.1";
s1\tref\tstop_codon\t398\t400\t.\t+\t0\tgene_id "A"; transcript_id "A.1";
s1\tref\tstop_codon\t501\t503\t.\t-\t0\tgene_id "B"; transcript_id "B.1";
s1\tref\tCDS\t504\t600\t.\t-\t0\tgene_id "B"; transcript_id "B.1";
"""

# Prediction with the stop codon inside CDS:
#   P1 equals gene A; P2 covers gene B on the wrong strand;
#   P3 overlaps gene B by 50 bases (551-600) on the right strand;
#   P4 lies on a sequence the reference does not name.
PREDICTION = """\
s1\tpred\tCDS\t101\t200\t.\t+\t0\tgene_id "P1"; transcript_id "P1.1";
s1\tpred\tCDS\t301\t400\t.\t+\t2\tgene_id "P1"; transcript_id "P1.1";
s1\tpred\tCDS\t501\t600\t.\t+\t0\tgene_id "P2"; transcript_id "P2.1";
s1\tpred\tCDS\t551\t650\t.\t-\t0\tgene_id "P3"; transcript_id "P3.1";
s2\tpred\tCDS\t1\t300\t.\t+\t0\tgene_id "P4"; transcript_id "P4.1";
"""


def run(*args):
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for name, text in (("ref.gtf", REFERENCE), ("pred.gtf", PREDICTION)):
            paths.append(os.path.join(tmp, name))
            with open(paths[-1], "w") as f:
                f.write(text)
        out = subprocess.run([sys.executable, SCRIPT, *args, *paths],
                             capture_output=True, text=True)
    table = {}
    for line in out.stdout.splitlines()[2:]:
        name, sn, sp, f1 = line.split()
        table[name] = (float(sn), float(sp), float(f1))
    return out, table


class EvaluateTest(unittest.TestCase):
    def test_table_with_stop_codon_counted_as_coding(self):
        out, table = run()
        self.assertEqual(out.returncode, 0, out.stderr)
        # Coding bases: reference 300, prediction 400 (s2 is not scored),
        # shared on the same strand 200 (A) + 50 (B) = 250.
        self.assertEqual(table["Nucleotide"], (0.833, 0.625, 0.714))
        # Exons: reference 3, prediction 4, identical 2.
        self.assertEqual(table["Exon"], (0.667, 0.5, 0.571))
        # Genes: gene A found; 1 of 3 predicted genes right.
        self.assertEqual(table["Gene"], (0.5, 0.333, 0.4))
        self.assertIn("reference genes 2, exons 3, bases 300", out.stdout)

    def test_stop_codon_excluded(self):
        # Without the stop codon the reference exon of A ends at 397, the
        # prediction (which has no stop_codon lines) still at 400.
        out, table = run("--stop", "exclude")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(table["Exon"][0], 0.333)
        self.assertEqual(table["Gene"][0], 0.0)
        self.assertIn("reference genes 2, exons 3, bases 294", out.stdout)

    def test_bad_option_is_a_usage_error(self):
        out, _ = run("--stop", "maybe")
        self.assertEqual(out.returncode, 2)
        self.assertIn("Usage", out.stderr)


if __name__ == "__main__":
    unittest.main()
