#!/usr/bin/env bash
# Runs every fuzz target for a few seconds, seeded from fuzz/corpus/<name> and the fixtures.
set -euo pipefail
BUILD=${1:?build folder}; SECONDS_EACH=${2:-5}
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
rc=0
shopt -s nullglob
for exe in "$BUILD"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe"); name=${name#fuzz_}
  work=$(mktemp -d)
  seeds=("$work")
  [ -d "$ROOT/fuzz/corpus/$name" ] && seeds+=("$ROOT/fuzz/corpus/$name")
  if [ -f "$ROOT/fuzz/$name.seeds" ]; then
    while read -r d; do [ -d "$ROOT/../shared/fixtures/$d" ] && seeds+=("$ROOT/../shared/fixtures/$d"); done < "$ROOT/fuzz/$name.seeds"
  fi
  mkdir -p "$BUILD/fuzz-artifacts"
  if "$exe" -artifact_prefix="$BUILD/fuzz-artifacts/$name-" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=0 "${seeds[@]}" >"$work.log" 2>&1; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"; tail -40 "$work.log"; rc=1
  fi
  rm -rf "$work" "$work.log"
done
exit $rc
