#!/usr/bin/env python3
"""Whole-process time of `wyvo-convert -action=awstov3` on the largest
state-machine document of the corpus, against /bin/true.

Both commands run alternately in one loop, so machine noise hits both alike.
Prints the median times and their ratio; the conversion is checked to have
printed YAML (not an error line) before timing starts.
Usage: bench/aws_cli_bench.py [build-dir] [runs]
"""
import os
import statistics
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
convert = os.path.join(build, "src", "cli", "wyvo-convert")
corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "corpus", "asl")

documents = [os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".json")]
largest = max(documents, key=os.path.getsize)

commands = {
    "wyvo-convert": [convert, "-action=awstov3", "-f", largest],
    "/bin/true": ["/bin/true"],
}
check = subprocess.run(commands["wyvo-convert"], capture_output=True, text=True, check=False)
if check.returncode != 0 or not check.stdout.startswith("End: true"):
    sys.exit(f"conversion did not print YAML: {check.stdout[:200]!r}")

times = {name: [] for name in commands}
for _ in range(runs):
    for name, cmd in commands.items():
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times[name].append(time.perf_counter() - start)

print(f"document {os.path.basename(largest)} ({os.path.getsize(largest)} bytes, "
      f"{len(check.stdout)} bytes of YAML)")
medians = {name: statistics.median(t) for name, t in times.items()}
for name, m in medians.items():
    print(f"{name:14s} median {m * 1e3:.3f} ms over {runs} runs")
print(f"ratio wyvo-convert / /bin/true = {medians['wyvo-convert'] / medians['/bin/true']:.2f}")
