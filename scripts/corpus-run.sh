#!/bin/sh
# Converts every state-machine document of the corpus and dry-runs it with
# wyvo-run --echo-tasks (each Task returns its input), on one thread and on
# eight, and sums up how the runs end:
#   unconverted the converter gave a message instead of a flow (not run)
#   output      the run ended with an output (exit 0)
#   refused     the converted flow failed validation or did not decode (exit 2)
#   failed      the run failed (exit 1), grouped by the error's code
#   crashed     anything else (a signal, a sanitizer report)
# and lists every document whose outcome differs between 1 and 8 threads
# (exit status, output, or kind of error). When several branches fail, the
# one that fails first ends the run, so the task an error names may differ
# between thread counts: such documents are listed apart.
#
#   scripts/corpus-run.sh [BUILD_DIR [CORPUS_DIR]]
#
# The converter leaves a Task state's TaskMode to the author, and the engine
# requires one; with TASK_MODE=MODE (for example sync) every converted Task
# state gets that mode, so that Task flows get past validation and run.
#
# Per-document results are left in $WORK (default: a fresh temporary folder)
# as NAME.{yaml,1.out,1.err,8.out,8.err}. The script's exit status is 1 when
# a run crashed or the two thread counts disagree.
set -u
build=${1:-build}
corpus=${2:-$(dirname "$0")/../tests/corpus/asl}
convert=$build/tools/wyvo_convert/wyvo-convert
run=$build/tools/wyvo_run/wyvo-run
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"

# The first line of an error with names and identities masked, so that one
# kind of failure is counted once.
# A validation failure is counted by its innermost reason (its second line
# nests the validators' messages).
kind() {
  case $(head -n 1 "$1") in
    *StaticValidationError*) sed -n 2p "$1" | sed -E "s/.*(Error:|Reason: )/validation: /" ;;
    *) head -n 1 "$1" ;;
  esac | sed -E \
    -e 's/TaskName: ?[^,，]*/TaskName: …/g' \
    -e 's/\[[^]]*\]/[…]/g' \
    -e 's/"[^"]*"/"…"/g' \
    -e 's/ - [A-Za-z]{5}\b/ - …/g' \
    -e 's/flow [^:]*:/flow …:/' \
    -e 's/expression: .*/expression: …/' \
    -e 's/(unmarshal error json: cannot unmarshal [a-z]+ into Go struct field [A-Za-z.]+).*/\1/'
}

masked() { sed -E 's/ - [A-Za-z]{5}\b/ - …/g' "$1"; }

same_outcome() {  # NAME
  [ "$(cat "$work/$1.1.status")" = "$(cat "$work/$1.8.status")" ] &&
    cmp -s "$work/$1.1.out" "$work/$1.8.out" &&
    [ "$(kind "$work/$1.1.err")" = "$(kind "$work/$1.8.err")" ]
}

outcome() {  # STATUS ERRFILE
  case $1 in
    0) echo output ;;
    1) echo "failed	$(kind "$2")" ;;
    2) echo "refused	$(kind "$2")" ;;
    *) echo "crashed	status $1" ;;
  esac
}

: > "$work/outcomes.tsv"
: > "$work/differences"
: > "$work/other-task"
for doc in "$corpus"/*.json; do
  name=$(basename "$doc" .json)
  WYVO_QUIET=1 "$convert" -action=awstov3 -f "$doc" 2> /dev/null |
    if [ -n "${TASK_MODE:-}" ]; then sed -E "s/^( *)Type: Task\$/\1TaskMode: $TASK_MODE\n\1Type: Task/"; else cat; fi \
    > "$work/$name.yaml"
  if ! grep -q '^States:' "$work/$name.yaml"; then
    echo "$name	unconverted	$(kind "$work/$name.yaml")" >> "$work/outcomes.tsv"
    continue
  fi
  for threads in 1 8; do
    "$run" --echo-tasks --threads "$threads" --max-events 100000 --timeout 20 "$work/$name.yaml" \
      > "$work/$name.$threads.out" 2> "$work/$name.$threads.err" < /dev/null
    echo $? > "$work/$name.$threads.status"
  done
  one=$(cat "$work/$name.1.status")
  eight=$(cat "$work/$name.8.status")
  echo "$name	$(outcome "$one" "$work/$name.1.err")" >> "$work/outcomes.tsv"
  if ! same_outcome "$name"; then
    echo "$name: 1 thread exit $one, 8 threads exit $eight" >> "$work/differences"
  elif [ "$(masked "$work/$name.1.err")" != "$(masked "$work/$name.8.err")" ]; then
    echo "$name: $(head -n 1 "$work/$name.1.err" | cut -c1-120) / $(head -n 1 "$work/$name.8.err" | cut -c1-120)" \
      >> "$work/other-task"
  fi
done

total=$(wc -l < "$work/outcomes.tsv")
echo "documents: $total"
for what in unconverted output refused failed crashed; do
  echo "$what: $(cut -f2 "$work/outcomes.tsv" | grep -c "^$what$")"
  cut -f2- "$work/outcomes.tsv" | grep "^$what	" | cut -f2 | sort | uniq -c | sort -rn | sed 's/^/  /'
done
echo "different on 1 and 8 threads: $(wc -l < "$work/differences")"
sed 's/^/  /' "$work/differences"
echo "same error, another task named: $(wc -l < "$work/other-task")"
sed 's/^/  /' "$work/other-task"
echo "results in $work"
[ ! -s "$work/differences" ] && ! grep -q "	crashed" "$work/outcomes.tsv"
