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


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def evaluate(*args):
    out = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
    table = {}
    for line in out.stdout.splitlines()[2:]:
        name, sn, sp, f1 = line.split()
        table[name] = (float(sn), float(sp), float(f1))
    return out, table


def run(*args, reference=REFERENCE, prediction=PREDICTION):
    with tempfile.TemporaryDirectory() as tmp:
        return evaluate(*args, write(tmp, "ref", reference), write(tmp, "pred", prediction))


# The genes of REFERENCE and PREDICTION as GFF3 through Parent, in the
# layouts GFF3 writers use: gene -> mRNA -> CDS with the stop codon inside
# the CDS or on its own line, an ID percent-escaped (hex digits in either
# case), a transcript without a gene.
REFERENCE_GFF3 = """\
##gff-version 3
s1\tref\tgene\t101\t400\t.\t+\t.\tID=A
s1\tref\tmRNA\t101\t400\t.\t+\t.\tID=A.1;Parent=A
s1\tref\tCDS\t101\t200\t.\t+\t0\tID=A.1.cds;Parent=A.1
s1\tref\tCDS\t301\t397\t.\t+\t2\tID=A.1.cds;Parent=A.1
s1\tref\tstop_codon\t398\t400\t.\t+\t0\tParent=A.1
s1\tref\tgene\t501\t600\t.\t-\t.\tID=B%3Bx
s1\tref\tmRNA\t501\t600\t.\t-\t.\tID=B.1;Parent=B%3bx
s1\tref\tstop_codon\t501\t503\t.\t-\t0\tParent=B.1
s1\tref\tCDS\t504\t600\t.\t-\t0\tParent=B.1
"""

PREDICTION_GFF3 = """\
##gff-version 3
s1\tpred\tgene\t101\t400\t.\t+\t.\tID=P1
s1\tpred\tmRNA\t101\t400\t.\t+\t.\tID=P1.1;Parent=P1
s1\tpred\tCDS\t101\t200\t.\t+\t0\tParent=P1.1
s1\tpred\tCDS\t301\t400\t.\t+\t2\tParent=P1.1
s1\tpred\tmRNA\t501\t600\t.\t+\t.\tID=P2.1
s1\tpred\tCDS\t501\t600\t.\t+\t0\tParent=P2.1
s1\tpred\tgene\t551\t650\t.\t-\t.\tID=P3
s1\tpred\tmRNA\t551\t650\t.\t-\t.\tID=P3.1;Parent=P3
s1\tpred\tCDS\t551\t650\t.\t-\t0\tParent=P3.1
s2\tpred\tgene\t1\t300\t.\t+\t.\tID=P4
s2\tpred\tmRNA\t1\t300\t.\t+\t.\tID=P4.1;Parent=P4
s2\tpred\tCDS\t1\t300\t.\t+\t0\tParent=P4.1
"""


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
        self.assertEqual(out.stderr, "evaluate.py: warning: 1 predicted transcripts on 1 records "
                                     "the reference does not name are left out (s2)\n")

    def test_records_the_reference_does_not_name(self):
        # A prediction on other names (chr2R against 2R) would score zeros
        # with exit 0; a prediction wholly on the reference's records says nothing.
        only_s2 = "".join(l + "\n" for l in PREDICTION.splitlines() if l.startswith("s2"))
        only_s1 = "".join(l + "\n" for l in PREDICTION.splitlines() if l.startswith("s1"))
        out, table = run(prediction=only_s2)
        self.assertEqual((out.returncode, out.stdout, table), (2, "", {}))
        self.assertEqual(out.stderr, "evaluate.py: no predicted gene lies on a record of the reference "
                                     "(predicted records: s2; reference records: s1)\n")
        out, table = run(prediction=only_s1)
        self.assertEqual((out.returncode, out.stderr), (0, ""))
        self.assertEqual(table, run()[1])
        # An empty prediction is a poor one, not a mix-up.
        out, table = run(prediction="")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(table["Nucleotide"], (0.0, 0.0, 0.0))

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

    def test_gtf_and_gff3_of_the_same_genes_score_the_same(self):
        # Three predicted genes on s1: read as one transcript per sequence, GFF3 would score otherwise.
        cases = [
            ("GFF3 prediction", REFERENCE, PREDICTION_GFF3),
            ("GFF3 reference", REFERENCE_GFF3, PREDICTION),
            ("both GFF3", REFERENCE_GFF3, PREDICTION_GFF3),
            ("GFF3 told by its attributes alone", REFERENCE_GFF3.replace("##gff-version 3\n", ""),
             PREDICTION_GFF3.replace("##gff-version 3\n", "")),
            ("a ##FASTA section ends the features", REFERENCE_GFF3 + "##FASTA\n>s1\nACGT\n", PREDICTION_GFF3),
        ]
        for stop in ("include", "exclude"):
            expected, _ = run("--stop", stop)
            self.assertEqual(expected.returncode, 0, expected.stderr)
            self.assertIn("predicted genes 3,", expected.stdout)
            for name, reference, prediction in cases:
                with self.subTest(name, stop=stop):
                    out, _ = run("--stop", stop, reference=reference, prediction=prediction)
                    self.assertEqual((out.returncode, out.stderr), (0, expected.stderr))
                    self.assertEqual(out.stdout, expected.stdout)

    def test_transcripts_of_one_sequence_stay_apart(self):
        # Each GFF3 prediction against the GTF holding the same transcripts.
        gene_a = ("s1\tp\tCDS\t101\t200\t.\t+\t0\t{}\n"
                  "s1\tp\tCDS\t301\t400\t.\t+\t2\t{}\n")
        other = "s1\tp\tCDS\t101\t400\t.\t+\t0\t{}\n"
        gtf = 'gene_id "{}"; transcript_id "{}";'
        mrna = "s1\tp\tmRNA\t101\t400\t.\t+\t.\tID={}\n"
        cases = [
            ("two transcripts of one gene",
             "s1\tp\tgene\t101\t400\t.\t+\t.\tID=g\n" + mrna.format("t1;Parent=g")
             + mrna.format("t2;Parent=g").replace("mRNA", "transcript")
             + gene_a.format("Parent=t1", "Parent=t1") + other.format("Parent=t2"),
             gene_a.format(gtf.format("g", "t1"), gtf.format("g", "t1")) + other.format(gtf.format("g", "t2")),
             1),
            ("two genes",
             mrna.format("t1") + mrna.format("t2")
             + gene_a.format("Parent=t1", "Parent=t1") + other.format("Parent=t2"),
             gene_a.format(gtf.format("g1", "t1"), gtf.format("g1", "t1")) + other.format(gtf.format("g2", "t2")),
             2),
            ("a CDS line shared by two transcripts",
             "##gff-version 3\n" + mrna.format("t1") + mrna.format("t2") +
             "s1\tp\tCDS\t101\t200\t.\t+\t0\tParent=t1,t2\n"
             "s1\tp\tCDS\t351\t400\t.\t+\t2\tParent=t1\n"
             "s1\tp\tCDS\t301\t400\t.\t+\t2\tParent=t2\n",
             "s1\tp\tCDS\t101\t200\t.\t+\t0\tgene_id \"t1\";\n"
             "s1\tp\tCDS\t351\t400\t.\t+\t2\tgene_id \"t1\";\n"
             + gene_a.format(gtf.format("t2", "t2"), gtf.format("t2", "t2")),
             2),
        ]
        for name, gff3, gtf_text, genes in cases:
            with self.subTest(name):
                expected, _ = run(prediction=gtf_text)
                out, _ = run(prediction=gff3)
                self.assertEqual((out.returncode, out.stderr), (0, ""))
                self.assertIn("predicted genes %d," % genes, expected.stdout)
                self.assertEqual(out.stdout, expected.stdout)

    def test_what_cannot_be_read_is_refused_with_its_line(self):
        head = "##gff-version 3\ns1\tp\tmRNA\t1\t9\t.\t+\t.\tID=t;Parent=g\n"
        cases = [
            ("a GFF3 CDS without Parent", "##gff-version 3\ns1\tp\tCDS\t1\t9\t.\t+\t0\tID=c\n",
             "line 2: CDS without Parent (CDS -> mRNA -> gene)"),
            ("a Parent that names nothing", "##gff-version 3\ns1\tp\tCDS\t1\t9\t.\t+\t0\tParent=t\n",
             "line 2: Parent t is not the ID of any line"),
            ("a transcript whose gene is missing", head + "s1\tp\tCDS\t1\t9\t.\t+\t0\tParent=t\n",
             "line 2: Parent g is not the ID of any line"),
            ("a GTF CDS without ids", "s1\tp\tCDS\t1\t9\t.\t+\t0\tnote \"x\";\n",
             "line 1: CDS without transcript_id or gene_id"),
            ("too few columns", 's1\tp\tCDS\t1\t9\t.\t+\n', "line 1: expected 9 tab-separated columns, found 7"),
            ("a position that is no number", 's1\tp\tstop_codon\t1\tten\t.\t+\t0\tgene_id "g";\n',
             "line 1: 'ten' is not a position"),
            ("end before start", 's1\tp\tCDS\t9\t1\t.\t+\t0\tgene_id "g";\n',
             "line 1: CDS 9..1 is not a range from 1 on"),
            ("a CDS without strand", 's1\tp\tCDS\t1\t9\t.\t.\t0\tgene_id "g";\n',
             "line 1: strand '.' of a CDS is not + or -"),
            ("a transcript on both strands", head + "s1\tp\tgene\t1\t9\t.\t+\t.\tID=g\n"
             "s1\tp\tCDS\t1\t3\t.\t+\t0\tParent=t\ns1\tp\tCDS\t7\t9\t.\t-\t0\tParent=t\n",
             "line 5: transcript t on strand -, on + in line 4"),
        ]
        for name, text, reason in cases:
            for role in ("reference", "prediction"):
                with self.subTest(name, role=role), tempfile.TemporaryDirectory() as tmp:
                    bad = write(tmp, "bad.gff", text)
                    good = write(tmp, "good.gtf", REFERENCE)
                    out, _ = evaluate(*((bad, good) if role == "reference" else (good, bad)))
                    self.assertEqual((out.returncode, out.stdout), (2, ""))
                    self.assertEqual(out.stderr, "evaluate.py: %s: %s\n" % (bad, reason))

    def test_a_missing_file_is_a_message(self):
        with tempfile.TemporaryDirectory() as tmp:
            good = write(tmp, "good.gtf", REFERENCE)
            missing = os.path.join(tmp, "missing.gff3")
            for args in ((missing, good), (good, missing), ("--seqs", missing, good, good)):
                with self.subTest(args=args):
                    out, _ = evaluate(*args)
                    self.assertEqual((out.returncode, out.stdout), (2, ""))
                    self.assertEqual(out.stderr, "evaluate.py: %s: No such file or directory\n" % missing)


if __name__ == "__main__":
    unittest.main()
