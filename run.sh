#!/usr/bin/env bash
# Installs what is missing, builds the command-line tool and runs it.
#   ./run.sh                 a short demo on a sample archive made here
#   ./run.sh list x.zip      any vireo command (see ./run.sh --help)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
"$ROOT/scripts/install-deps.sh"
export CCACHE_BASEDIR="$ROOT"
cmake -S "$ROOT" --preset native >/dev/null
cmake --build "$ROOT/build/native" --target vireo -j "$(nproc)" >/dev/null
VIREO="$ROOT/build/native/cli/vireo"

if [ $# -gt 0 ]; then
  exec "$VIREO" "$@"
fi
exec "$ROOT/scripts/demo.sh" "$VIREO"
