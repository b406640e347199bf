#!/usr/bin/env bash
# Checks the layers of the library: every #include of a <wyvo/...> header
# from one module's folder under src/wyvo/ must name the same module or one
# below it in the order that follows, so that no module includes one above
# it and no two modules include each other. Modules on one line are peers
# and include none of each other. Prints each offending include and fails.
#   scripts/check-layers.sh [SRC]   (default: src/wyvo)
set -euo pipefail
cd "$(dirname "$0")/.."
src="${1:-src/wyvo}"

# Lowest first. A nested folder named here is a module of its own.
layers=(
  "core"
  "io featuregate store evaluator/expr transformer/stepfunction transformer/legacy"
  "evaluator"
  "model"
  "validation transformer graph"
  "engine"
)

# One pass of awk over every source file: the module of a path is the
# longest listed module that is a leading folder of it.
layer_list="$(printf '%s\n' "${layers[@]}")"
find "$src" -type f \( -name '*.h' -o -name '*.cc' -o -name '*.inc' \) -print | sort |
  xargs awk -v src="$src" -v layers="$layer_list" '
    BEGIN {
      n = split(layers, lines, "\n")
      for (i = 1; i <= n; i++) {
        k = split(lines[i], names, " ")
        for (j = 1; j <= k; j++) rank[names[j]] = i
      }
    }
    function module_of(path,   m, best) {
      best = ""
      for (m in rank) if (index(path, m "/") == 1 && length(m) > length(best)) best = m
      return best
    }
    FNR == 1 {
      rel = substr(FILENAME, length(src) + 2)
      from = module_of(rel)
      if (from == "") { print "check-layers: " FILENAME " is in no module listed in scripts/check-layers.sh" > "/dev/stderr"; bad++ }
    }
    from != "" && /^[ \t]*#[ \t]*include[ \t]*<wyvo\// {
      header = $0
      sub(/^[^<]*<wyvo\//, "", header)
      sub(/>.*$/, "", header)
      to = module_of(header)
      if (to == "" || to == from) next
      if (rank[to] >= rank[from]) {
        print "check-layers: " FILENAME ":" FNR ": " from " includes " header " (" to " is not below " from ")" > "/dev/stderr"
        bad++
      }
    }
    END {
      if (bad > 0) { print "check-layers: " bad " include(s) across the layers" > "/dev/stderr"; exit 1 }
      print "check-layers: every include points down"
    }'
