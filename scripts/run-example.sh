#!/usr/bin/env bash
# Builds the converter alone (the engine and its libraries are left out) and
# converts an example state machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh converter
cmake -S . -B build-convert -G Ninja -DCMAKE_BUILD_TYPE=Release -DWYVO_CONVERTER_ONLY=ON -DBUILD_TESTING=OFF \
  -DWYVO_WERROR=ON >/dev/null
cmake --build build-convert --parallel "$(nproc)" --target wyvo-convert >/dev/null
build-convert/tools/wyvo_convert/wyvo-convert -action=awstov3 -f examples/state-machine.json
