import json
import os
import shlex
import sys

RESULTS = config.get("results", "results")
SCRIPTS = os.path.join(workflow.basedir, "scripts")
sys.path.insert(0, SCRIPTS)
import chunk_evidence  # noqa: E402

EXTRA = config.get("extra") or ""


def evidence_files(key):
    """A config key of evidence files: a list, one file, or nothing."""
    value = config.get(key) or []
    if isinstance(value, str):
        value = [value]
    if not isinstance(value, list) or not all(isinstance(v, str) and v for v in value):
        raise WorkflowError("config: %s must be a list of files, or empty" % key)
    return value


EVIDENCE = {kind: evidence_files(kind) for kind in chunk_evidence.KINDS}
WEIGHTS = evidence_files("evidence_config")
if len(WEIGHTS) > 1:
    raise WorkflowError("config: evidence_config is one file")
if WEIGHTS and not any(EVIDENCE.values()):
    raise WorkflowError("config: evidence_config without evidence to weigh (give hints, bam or protein_gff3)")
# Evidence in extra would go to every chunk, also to those it has nothing on.
EVIDENCE_IN_EXTRA = chunk_evidence.evidence_in_options(EXTRA)
if EVIDENCE_IN_EXTRA:
    raise WorkflowError("config: extra gives %s; give evidence files in the keys hints, bam and protein_gff3, "
                        "and weights in evidence_config" % EVIDENCE_IN_EXTRA)

localrules:
    all,
    split_records,
    place_evidence,
    merge,


wildcard_constraints:
    chunk=r"chunk_\d+",


checkpoint split_records:
    input:
        config["genome"],
    output:
        directory(RESULTS + "/chunks"),
        records=RESULTS + "/records.tsv",
    params:
        script=os.path.join(SCRIPTS, "split_records.py"),
        chunks=config["chunks"],
        predicted=RESULTS + "/predict",
    log:
        RESULTS + "/logs/split_records.log",
    # A new split makes every earlier chunk's prediction stale, also those of chunks that no
    # longer exist (an earlier run with more chunks): they go, so predict/ holds this split only.
    shell:
        "rm -f {params.predicted:q}/chunk_*.gff3 {params.predicted:q}/chunk_*.faa && "
        "python3 {params.script:q} {input:q} {params.chunks} {output[0]:q} {output.records:q} 2> {log:q}"


# Which evidence files each chunk gets. The files are inputs: a changed file places them again
# and reruns the chunks that get it.
checkpoint place_evidence:
    input:
        records=RESULTS + "/records.tsv",
        hints=EVIDENCE["hints"],
        bam=EVIDENCE["bam"],
        protein_gff3=EVIDENCE["protein_gff3"],
    output:
        RESULTS + "/evidence.json",
    params:
        script=os.path.join(SCRIPTS, "chunk_evidence.py"),
        genome=config["genome"],
        mapq=chunk_evidence.min_mapq(EXTRA),
    log:
        RESULTS + "/logs/place_evidence.log",
    # Its refusal (a file on no record of the genome) is the message to see, not only to log.
    shell:
        "python3 {params.script:q} place --records {input.records:q} --genome {params.genome:q}"
        " --output {output:q} --hints {input.hints:q} --bam {input.bam:q}"
        " --protein-gff3 {input.protein_gff3:q} --bam-min-mapq {params.mapq:q} 2> {log:q}"
        " || {{ cat {log:q} >&2; exit 1; }}"


def chunk_inputs(wildcards):
    """The chunk, the evidence files placed on it, and the weights when it has any."""
    with open(checkpoints.place_evidence.get().output[0]) as f:
        files = json.load(f)[wildcards.chunk]
    if any(files.values()) and WEIGHTS:
        files["weights"] = WEIGHTS
    files["fasta"] = RESULTS + "/chunks/%s.fa.gz" % wildcards.chunk
    return files


def evidence_options(wildcards, input):
    options = [("--" + kind.replace("_", "-"), path)
               for kind in chunk_evidence.KINDS for path in input.get(kind, [])]
    options += [("--evidence-config", path) for path in input.get("weights", [])]
    return " ".join("%s %s" % (option, shlex.quote(path)) for option, path in options)


def support_command(wildcards, input, output):
    """A chunk run without evidence in a genome with some: the marks a single run writes."""
    if not any(EVIDENCE.values()) or any(input.get(kind) for kind in chunk_evidence.KINDS):
        return ""
    return "&& python3 %s support %s" % (shlex.quote(os.path.join(SCRIPTS, "chunk_evidence.py")),
                                           shlex.quote(output.gff3))


rule predict:
    input:
        unpack(chunk_inputs),
    output:
        gff3=RESULTS + "/predict/{chunk}.gff3",
        proteins=RESULTS + "/predict/{chunk}.faa",
    params:
        command=config.get("quorvane_predict", "quorvane-predict"),
        model=config["model"],
        extra=EXTRA,
        evidence=evidence_options,
        support=support_command,
    threads: config.get("threads", 1)
    resources:
        mem_mb=config.get("mem_mb", 2000),
        runtime=config.get("runtime", 120),
    log:
        RESULTS + "/logs/predict/{chunk}.log",
    # The log gets a line per record and any report. Status 1 (some piece had probability 0)
    # still writes the outputs, as a single run on the whole genome does.
    shell:
        "{{ {params.command:q} --model {params.model:q} -j {threads} {params.evidence} {params.extra}"
        " -o {output.gff3:q} --proteins {output.proteins:q} {input.fasta:q} 2> {log:q} || [ $? -eq 1 ]; }}"
        " {params.support}"


def chunk_files(extension):
    """The per-chunk outputs, in chunk order, once the split is known."""

    def files(wildcards):
        folder = checkpoints.split_records.get().output[0]
        chunks = sorted(glob_wildcards(os.path.join(folder, "{chunk}.fa.gz")).chunk)
        return expand(RESULTS + "/predict/{chunk}." + extension, chunk=chunks)

    return files


rule merge:
    input:
        # Only here is the placement a file input: checkpoints that nothing needs are never
        # checked against their inputs, and through predict every chunk would rerun with it.
        placed=RESULTS + "/evidence.json",
        gff3=chunk_files("gff3"),
        proteins=chunk_files("faa"),
    output:
        gff3=RESULTS + "/genome.gff3",
        proteins=RESULTS + "/genome.faa",
    params:
        script=os.path.join(SCRIPTS, "merge_outputs.py"),
    log:
        RESULTS + "/logs/merge.log",
    shell:
        "python3 {params.script:q} --gff3 {output.gff3:q} --proteins {output.proteins:q}"
        " --chunks {input.gff3:q} --chunk-proteins {input.proteins:q} 2> {log:q}"
