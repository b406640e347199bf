#!/usr/bin/env bash
# Builds what is needed and converts an example state machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh normal wyvo-convert >/dev/null
build/tools/wyvo_convert/wyvo-convert -action=awstov3 -f examples/state-machine.json
