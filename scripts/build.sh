#!/usr/bin/env bash
# Configures and builds one flavour: `scripts/build.sh` (normal, into build/)
# or `scripts/build.sh asan` (AddressSanitizer + UBSan, into build-asan/).
# Further arguments name the targets to build (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."

"scripts/install-deps.sh"

flavour="${1:-normal}"
shift || true
case "$flavour" in
  normal) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DWYVO_SANITIZE=ON -DWYVO_BENCHMARKS=OFF) ;;
  *) echo "usage: $0 [normal|asan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
