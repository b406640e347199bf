#!/usr/bin/env bash
# Builds and runs every test: the layer check of the includes; a normal
# build; the clang 14 build under ThreadSanitizer, running the tests labelled
# "threads"; AddressSanitizer + UndefinedBehaviorSanitizer; then the normal
# build's library and tools, installed and used by the host example.
set -euo pipefail
cd "$(dirname "$0")/.."

# The modules include only the layers below their own.
scripts/check-layers.sh

scripts/build.sh normal
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

scripts/build.sh tsan wyvo_threads_checks
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" -L threads --no-tests=ignore

# The fuzz targets (expression front end, engine): clang 14 + libFuzzer under
# ASan/UBSan, 20 s each.
FUZZ_CXX=clang++-14 scripts/fuzz.sh 20

scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"

# PostgreSQL: the store's table-backend tests need a server; they are skipped
# above and run here against a throw-away one (or WYVO_TEST_PG's), in both
# builds.
for dir in build build-asan; do
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    scripts/with-postgres.sh ctest --test-dir "$dir" --output-on-failure -R Postgres
done

scripts/check-install.sh build
