import os

RESULTS = config.get("results", "results")
SCRIPTS = os.path.join(workflow.basedir, "scripts")

localrules:
    all,
    split_records,
    merge,


wildcard_constraints:
    chunk=r"chunk_\d+",


checkpoint split_records:
    input:
        config["genome"],
    output:
        directory(RESULTS + "/chunks"),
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
        "python3 {params.script:q} {input:q} {params.chunks} {output:q} 2> {log:q}"


rule predict:
    input:
        RESULTS + "/chunks/{chunk}.fa",
    output:
        gff3=RESULTS + "/predict/{chunk}.gff3",
        proteins=RESULTS + "/predict/{chunk}.faa",
    params:
        command=config.get("quorvane_predict", "quorvane-predict"),
        model=config["model"],
        extra=config.get("extra", ""),
    threads: config.get("threads", 1)
    resources:
        mem_mb=config.get("mem_mb", 2000),
        runtime=config.get("runtime", 120),
    log:
        RESULTS + "/logs/predict/{chunk}.log",
    # The log gets a line per record and any report. Status 1 (some piece had probability 0)
    # still writes the outputs, as a single run on the whole genome does.
    shell:
        "{params.command:q} --model {params.model:q} -j {threads} {params.extra}"
        " -o {output.gff3:q} --proteins {output.proteins:q} {input:q} 2> {log:q} || [ $? -eq 1 ]"


def chunk_files(extension):
    """The per-chunk outputs, in chunk order, once the split is known."""

    def files(wildcards):
        folder = checkpoints.split_records.get().output[0]
        chunks = sorted(glob_wildcards(os.path.join(folder, "{chunk}.fa")).chunk)
        return expand(RESULTS + "/predict/{chunk}." + extension, chunk=chunks)

    return files


rule merge:
    input:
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
