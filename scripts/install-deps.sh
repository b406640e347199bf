#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, when any
# is missing; with "converter", only those wyvo-convert needs.
set -euo pipefail

converter=(cmake ninja-build g++ pkg-config libyaml-dev)
packages=(
  cmake ninja-build g++ pkg-config
  libyaml-dev                               # the library
  libgraphviz-dev                           # wyvo-graph: SVG through Graphviz
  libre2-dev libssl-dev libpq-dev           # the library's coming modules
  libgtest-dev libgmock-dev postgresql      # tests
  chromium                                  # tests: screenshots of wyvo-graph drawings
  clang-14 libclang-rt-14-dev               # the clang build, ThreadSanitizer
  libbenchmark-dev nlohmann-json3-dev libsimdjson-dev python3-yaml  # benchmarks
)

[ "${1:-}" = converter ] && packages=("${converter[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
