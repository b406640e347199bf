#!/usr/bin/env python3
"""Whole-process time of wyvo-convert on a small document against /bin/true.

Both commands are run alternately in the same loop, so machine noise hits
both alike. Prints the median times and their ratio (goal: within 2x).
Usage: bench/cli_startup_bench.py [build-dir] [runs]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
convert = os.path.join(build, "src", "cli", "wyvo-convert")

doc = '{"StartAt": "A", "States": {"A": {"Type": "Pass", "End": true}}}'
with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
    f.write(doc)
    path = f.name

commands = {
    "wyvo-convert": [convert, "-action=awstov3", "-f", path],
    "/bin/true": ["/bin/true"],
}
times = {name: [] for name in commands}
for _ in range(runs):
    for name, cmd in commands.items():
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times[name].append(time.perf_counter() - start)
os.unlink(path)

medians = {name: statistics.median(t) for name, t in times.items()}
for name, m in medians.items():
    print(f"{name:14s} median {m * 1e3:.3f} ms over {runs} runs")
print(f"ratio wyvo-convert / /bin/true = {medians['wyvo-convert'] / medians['/bin/true']:.2f}")
