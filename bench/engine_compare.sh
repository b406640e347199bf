#!/usr/bin/env bash
# The engine against the public local runner for state machines, side by side
# in one run, on the four flows of ../shared/peers/runner (a Pass chain of
# 1,000, a Choice loop of 10,000 rounds, a Map of 10,000 items at most 10 at a
# time, a Parallel of 100 x 10 Pass states):
#   in-process: the runner's best run after a warm-up (peer_bench.mjs) against
#               wyvo-run --repeat (best run after a warm-up); goal 3x, floor 2x
#   whole process: node with the runner (start-up included) against one
#               wyvo-run process; goal 10x
# Then the Map's scale: 10,000 items with decorated outputs (the default)
# against the same Map with DowngradeDecorateMapReduceOutput (goal: at most
# 1.5x), and 100,000 items against 10,000 (goal: at most 12x), in-process,
# with the peak RSS of the 100,000-item run.
#
#   bench/engine_compare.sh [--rounds N] [--repeat N] [--peers DIR] [--modules DIR] [WYVO_RUN]
#
# WYVO_RUN defaults to build/tools/wyvo_run/wyvo-run. --peers: the folder of
# flows.py and peer_bench.mjs (default ../shared/peers/runner beside the
# repository's parent). --modules: a folder holding node_modules of
# aws-local-stepfunctions 3.0.0 (default: installed from npm into a temporary
# folder). --rounds: how many times the whole table is measured (ranges are
# printed; default 3). --repeat: wyvo-run's timed runs per measurement
# (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
peers=$root/../shared/peers/runner
[ -d "$peers" ] || peers=/work/shared/peers/runner
run=$root/build/tools/wyvo_run/wyvo-run
mods=
rounds=3
repeat=5
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --peers) peers=$2; shift 2 ;;
    --modules) mods=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) run=$1; shift ;;
  esac
done
[ -x "$run" ] || { echo "engine_compare: no wyvo-run at $run (build it: scripts/build.sh normal wyvo-run)" >&2; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
if [ -z "$mods" ]; then
  (cd "$tmp" && npm install --silent --no-audit --no-fund aws-local-stepfunctions@3.0.0 >/dev/null)
  mods=$tmp/node_modules
fi
flows=$tmp/flows
python3 "$peers/flows.py" "$flows" >/dev/null
python3 - "$flows" <<'EOF'
import json, sys
json.dump({'xs': [{'i': i} for i in range(100000)]}, open(sys.argv[1] + '/map-100k.input.json', 'w'))
EOF

now() { date +%s.%N; }
# Best in-process seconds of wyvo-run --repeat; extra arguments go first.
wyvo_inproc() {
  local f=$1; shift
  "$run" "$@" --repeat "$repeat" --input "$f.input.json" "$f.v3.json" 2>&1 >/dev/null | sed -n 's/^best: \(.*\) s$/\1/p'
}
results=$tmp/results
: >"$results"
for round in $(seq "$rounds"); do
  for name in pass-chain choice-loop map-10k parallel-100x10; do
    f=$flows/$name
    t0=$(now); node "$peers/peer_bench.mjs" "$mods" "$f.asl.json" "$f.input.json" 0 >/dev/null; t1=$(now)
    peer_in=$(node "$peers/peer_bench.mjs" "$mods" "$f.asl.json" "$f.input.json" 3)
    t2=$(now); "$run" --input "$f.input.json" "$f.v3.json" >/dev/null; t3=$(now)
    wyvo_in=$(wyvo_inproc "$f")
    echo "$name $(echo "$t1 - $t0" | bc -l) $(echo "$t3 - $t2" | bc -l) $peer_in $wyvo_in" >>"$results"
  done
  decorated=$(wyvo_inproc "$flows/map-10k")
  plain=$(wyvo_inproc "$flows/map-10k" --feature DowngradeDecorateMapReduceOutput)
  big=$(cd "$flows" && /usr/bin/time -f '%M' -o "$tmp/rss" "$run" --repeat 1 --input map-100k.input.json map-10k.v3.json 2>&1 >/dev/null |
        sed -n 's/^best: \(.*\) s$/\1/p')
  echo "scale $decorated $plain $big $(cat "$tmp/rss")" >>"$results"
done

python3 - "$results" <<'EOF'
import sys
rows = {}
scale = []
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[0] == 'scale':
        scale.append(tuple(map(float, parts[1:])))
    else:
        rows.setdefault(parts[0], []).append(tuple(map(float, parts[1:])))

def span(values, fmt):
    lo, hi = min(values), max(values)
    return (fmt % lo) if fmt % lo == fmt % hi else (fmt % lo) + '-' + (fmt % hi)

print('%-16s %14s %14s %14s %14s %12s %12s' % ('flow', 'runner-whole s', 'wyvo-whole s', 'runner-in s',
                                                'wyvo-in s', 'whole ratio', 'in ratio'))
for name, runs in rows.items():
    print('%-16s %14s %14s %14s %14s %11sx %11sx' % (
        name, span([r[0] for r in runs], '%.3f'), span([r[1] for r in runs], '%.3f'),
        span([r[2] for r in runs], '%.4f'), span([r[3] for r in runs], '%.4f'),
        span([r[0] / r[1] for r in runs], '%.1f'), span([r[2] / r[3] for r in runs], '%.1f')))
print('goals: in-process ratio at least 3x (2x floor), whole process at least 10x')
print()
print('Map scale, in-process best seconds:')
print('  10,000 items decorated %s, with DowngradeDecorateMapReduceOutput %s: %sx (goal at most 1.5x)' % (
    span([s[0] for s in scale], '%.3f'), span([s[1] for s in scale], '%.3f'),
    span([s[0] / s[1] for s in scale], '%.2f')))
print('  100,000 items %s: %sx of 10,000 (goal at most 12x); peak RSS %s MB' % (
    span([s[2] for s in scale], '%.3f'), span([s[2] / s[0] for s in scale], '%.1f'),
    span([s[3] / 1024 for s in scale], '%.0f')))
EOF
