#!/usr/bin/env bash
# The demo shown by ./run.sh without arguments.
set -euo pipefail
VIREO=${1:?path to vireo}
"$VIREO" --version
