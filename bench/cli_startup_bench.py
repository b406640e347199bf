#!/usr/bin/env python3
"""Whole-process time of `wyvo-convert -action=awstov3` against /bin/true.

By default it times two documents: a small inline state machine, which
measures process start-up (goal: within 2x), and the largest state-machine
document of the corpus. Every command runs alternately in one loop, so
machine noise hits all alike. Each conversion is checked to print YAML (not
an error line) before timing starts. Prints the median times and the ratio
of each conversion against /bin/true.
Usage: bench/cli_startup_bench.py [build-dir] [runs] [--document PATH ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SMALL_DOCUMENT = '{"StartAt": "A", "States": {"A": {"Type": "Pass", "End": true}}}'
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "corpus", "asl")
BASELINE = "/bin/true"


def largest_corpus_document():
    documents = [os.path.join(CORPUS, f) for f in os.listdir(CORPUS) if f.endswith(".json")]
    return max(documents, key=os.path.getsize)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("runs", nargs="?", type=int, default=300, help="runs of each command (default: 300)")
    parser.add_argument("--document", action="append", default=[],
                        help="a state-machine document to time (repeatable; default: a small inline "
                             "document and the largest corpus document)")
    args = parser.parse_args()
    convert = os.path.join(args.build, "src", "cli", "wyvo-convert")

    temporary = None
    documents = args.document
    if not documents:
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            f.write(SMALL_DOCUMENT)
            temporary = f.name
        documents = [temporary, largest_corpus_document()]
    try:
        run(convert, documents, args.runs, temporary)
    finally:
        if temporary:
            os.unlink(temporary)


def run(convert, documents, runs, inline):
    commands = {BASELINE: [BASELINE]}
    for path in documents:
        name = "small inline" if path == inline else os.path.basename(path)
        cmd = [convert, "-action=awstov3", "-f", path]
        check = subprocess.run(cmd, capture_output=True, text=True, check=False)
        if check.returncode != 0 or not check.stdout.startswith("End: true"):
            sys.exit(f"conversion of {name} did not print YAML: {check.stdout[:200]!r} {check.stderr[:200]!r}")
        print(f"document {name} ({os.path.getsize(path)} bytes, {len(check.stdout)} bytes of YAML)")
        commands[name] = cmd

    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, cmd in commands.items():
            start = time.perf_counter()
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            times[name].append(time.perf_counter() - start)

    medians = {name: statistics.median(t) for name, t in times.items()}
    width = max(len(name) for name in medians)
    for name, m in medians.items():
        print(f"{name:{width}s} median {m * 1e3:.3f} ms over {runs} runs")
    for name, m in medians.items():
        if name != BASELINE:
            print(f"ratio wyvo-convert {name} / {BASELINE} = {m / medians[BASELINE]:.2f}")


if __name__ == "__main__":
    main()
