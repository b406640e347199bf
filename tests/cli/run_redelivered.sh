#!/bin/sh
# A wyvo-run scenario in which every event handed to the engine may be
# handed to it a second time (--redeliver 0.5 and 1): it still prints what
# the scenario expects and exits as it does, and its report shows the same
# Task requests and one end, as the run without repeats reports them. With
# one thread, a seeded run repeats its report exactly.
#
#   run_redelivered.sh WYVO_RUN SCENARIO_DIR memory|postgres THREADS
#
# On postgres it needs a server in WYVO_TEST_PG (see
# scripts/with-postgres.sh); skipped without one.
set -u
tool=$1
dir=$2
backend=$3
threads=$4
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../../examples/run/check-scenario.sh"
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
set -- --threads "$threads" --seed 7
if [ "$backend" = postgres ]; then
  [ -n "${WYVO_TEST_PG:-}" ] || { echo "WYVO_TEST_PG is not set: skipped"; exit 77; }
  set -- "$@" --backend postgres --pg "$WYVO_TEST_PG"
fi

# The calls and the ends of a report.
outcome() { sed 's/.*"calls"/"calls"/' "$1"; }

run() {  # run NAME [ARG]...
  name=$1
  shift
  sh "$check" "$tool" "$dir" "$@" --id "redelivered-$name-$$" --report "$scratch/$name.json" ||
    { echo "the run $name differs from the scenario"; return 1; }
}

run once "$@" || exit 1
grep -q '"rejected": 0, .*"ended": 1}$' "$scratch/once.json" || { echo "once: $(cat "$scratch/once.json")"; exit 1; }
failed=0
for p in 0.5 1; do
  run "again-$p" "$@" --redeliver "$p" || { failed=1; continue; }
  if [ "$(outcome "$scratch/once.json")" != "$(outcome "$scratch/again-$p.json")" ]; then
    echo "--redeliver $p: $(cat "$scratch/again-$p.json"), without: $(cat "$scratch/once.json")"
    failed=1
  fi
done
if [ "$threads" = 1 ] && [ "$failed" = 0 ]; then
  run repeated "$@" --redeliver 0.5 || exit 1
  cmp -s "$scratch/again-0.5.json" "$scratch/repeated.json" ||
    { echo "a seeded run on one thread reported otherwise the second time"; failed=1; }
fi
exit $failed
