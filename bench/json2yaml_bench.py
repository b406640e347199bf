#!/usr/bin/env python3
"""json2yaml throughput against PyYAML with libyaml, measured in one run.

Generates a JSON document of about 10 MB (nested objects, lists, texts of
varied length including long ones that fold and non-ASCII ones, integers
and floats; --long-share sets how many texts are long), then times, several times each:
  - build/tools/json2yaml reading the JSON text and writing YAML (the whole
    process: start-up, JSON reading and emitting);
  - yaml.dump(data, Dumper=yaml.CDumper) on the same data already loaded
    with json (only the dump is timed).
Prints the best time of each and the ratio PyYAML / json2yaml.

Usage: bench/json2yaml_bench.py [--json2yaml PATH] [--size-mb N] [--repeat N]
"""
import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

import yaml

WORDS = ("state task input output retry catch next end choice branch parallel map item "
         "result path error timeout interval seconds value default condition").split()
UNICODE_WORDS = ["é", "中文", "données", "Ünïcödé", "日本語", "ß", "naïve", "Ωμέγα"]


def text(rng, long_share):
    roll = rng.random()
    if roll < long_share:  # long enough to fold
        return " ".join(rng.choice(WORDS) for _ in range(rng.randrange(20, 60)))
    roll = rng.random()
    if roll < 0.60:
        return rng.choice(WORDS) + str(rng.randrange(100))
    if roll < 0.80:
        return " ".join(rng.choice(WORDS) for _ in range(rng.randrange(2, 8)))
    if roll < 0.88:
        return " ".join(rng.choice(UNICODE_WORDS + WORDS) for _ in range(rng.randrange(1, 12)))
    if roll < 0.92:
        return "\n".join(rng.choice(WORDS) for _ in range(rng.randrange(2, 6)))
    return rng.choice(["yes", "1.5", "2024-03-15", "", "$.x", "$.input.items[0]", "<TODO> $Input.x", "a: b",
                       "-x", "12:30"])


def number(rng):
    roll = rng.random()
    if roll < 0.5:
        return rng.randrange(-1000, 100000)
    if roll < 0.8:
        return round(rng.uniform(-1000, 1000), rng.randrange(0, 6))
    return rng.choice([1e-7, 1e20, 2**63, 0.5, 1000000.5])


def value(rng, depth, long_share):
    roll = rng.random()
    if depth < 6 and roll < 0.25:
        return obj(rng, depth + 1, long_share)
    if depth < 6 and roll < 0.35:
        return [value(rng, depth + 1, long_share) for _ in range(rng.randrange(0, 6))]
    if roll < 0.75:
        return text(rng, long_share)
    if roll < 0.92:
        return number(rng)
    return rng.choice([True, False, None])


def obj(rng, depth, long_share):
    keys = [rng.choice(WORDS).capitalize() if rng.random() < 0.6 else rng.choice(WORDS) + str(rng.randrange(20))
            for _ in range(rng.randrange(1, 9))]
    return {k: value(rng, depth, long_share) for k in keys}


def document(size_bytes, long_share):
    rng = random.Random(20240315)
    states = []
    total = 0
    while total < size_bytes:
        state = obj(rng, 1, long_share)
        states.append(state)
        total += len(json.dumps(state, ensure_ascii=False))
    return {"StartAt": "A", "States": states, "Type": "StateMachine"}


def cpu_seconds():
    """CPU time of this process and its finished children."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def best_of(repeat, run):
    """Best wall time and best CPU time over `repeat` runs."""
    walls, cpus = [], []
    for _ in range(repeat):
        wall, cpu = time.perf_counter(), cpu_seconds()
        run()
        walls.append(time.perf_counter() - wall)
        cpus.append(cpu_seconds() - cpu)
    return min(walls), min(cpus)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--json2yaml", default=os.path.join(root, "build", "tools", "json2yaml"))
    parser.add_argument("--size-mb", type=float, default=10)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--long-share", type=float, default=0.04,
                        help="share of texts that are 20 to 60 words long (libyaml-bound work)")
    args = parser.parse_args()
    if not os.access(args.json2yaml, os.X_OK):
        sys.exit(f"json2yaml not found at {args.json2yaml}; build it first or pass --json2yaml")
    if not yaml.__with_libyaml__:
        sys.exit("PyYAML was built without libyaml (no CDumper)")

    text_json = json.dumps(document(int(args.size_mb * 1e6), args.long_share), ensure_ascii=False)
    data = json.loads(text_json)
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        f.write(text_json)
        path = f.name
    try:
        def ours():
            with open(path, "rb") as stdin:
                subprocess.run([args.json2yaml], stdin=stdin, stdout=subprocess.DEVNULL, check=True)

        def peer():
            yaml.dump(data, Dumper=yaml.CDumper)

        ours_s = best_of(args.repeat, ours)
        peer_s = best_of(max(1, args.repeat // 2), peer)
    finally:
        os.unlink(path)

    mb = len(text_json.encode()) / 1e6
    print(f"document: {mb:.1f} MB of JSON, {args.long_share:.0%} of texts long")
    print(f"json2yaml (whole process):  {ours_s[0] * 1000:8.1f} ms wall {ours_s[1] * 1000:8.1f} ms cpu")
    print(f"PyYAML CDumper (dump only): {peer_s[0] * 1000:8.1f} ms wall {peer_s[1] * 1000:8.1f} ms cpu")
    print(f"ratio PyYAML / json2yaml: {peer_s[0] / ours_s[0]:.1f}x wall, {peer_s[1] / ours_s[1]:.1f}x cpu "
          "(goal: at least 20x)")


if __name__ == "__main__":
    main()
