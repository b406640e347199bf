#!/usr/bin/env bash
# Configures and builds one flavour, warnings as errors:
#   normal   RelWithDebInfo, tests and benchmarks            into build/
#   asan     Debug, AddressSanitizer + UBSan, tests          into build-asan/
#   tsan     clang 14, ThreadSanitizer, tests and benchmarks into build-tsan/
#   release  Release, the library and tools only             into build-release/
# Further arguments name the targets to build (default: everything).
# Debug information is line tables only (-g1): enough for sanitizer reports
# and backtraces, and much quicker to compile and link than full -g.
# To compile through ccache, export CMAKE_CXX_COMPILER_LAUNCHER=ccache before
# the first configure of a flavour.
set -euo pipefail
cd "$(dirname "$0")/.."

"scripts/install-deps.sh"

flavour="${1:-normal}"
shift || true
case "$flavour" in
  normal)
    dir=build
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
           -DWYVO_SANITIZE=OFF -DBUILD_TESTING=ON -DWYVO_BENCHMARKS=ON) ;;
  asan)
    dir=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DWYVO_SANITIZE=ON -DBUILD_TESTING=ON
           -DWYVO_BENCHMARKS=OFF) ;;
  tsan)
    dir=build-tsan
    flags=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DWYVO_SANITIZE=thread
           -DBUILD_TESTING=ON -DWYVO_BENCHMARKS=ON) ;;
  release)
    dir=build-release
    flags=(-DCMAKE_BUILD_TYPE=Release -DWYVO_SANITIZE=OFF -DBUILD_TESTING=OFF -DWYVO_BENCHMARKS=OFF) ;;
  *) echo "usage: $0 [normal|asan|tsan|release] [target...]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DWYVO_WERROR=ON "${flags[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
