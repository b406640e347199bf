#!/usr/bin/env bash
# Builds what is needed and converts an example document.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh normal >/dev/null
build/tools/json2yaml < examples/state-machine.json
