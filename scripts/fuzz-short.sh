#!/usr/bin/env bash
# Runs every fuzz target for a few seconds, seeded from fuzz/corpus/<name> and the fixture
# folders its fuzz/<folder>/<name>.seeds lists, as many targets at once as there are cores
# (each run is one process on one core).
# Usage: fuzz-short.sh BUILD_DIR [SECONDS_EACH] [JOBS]
# With ORV_FUZZ_KEEP=1 the inputs of a run that reach new coverage are merged into
# fuzz/corpus/<name> (long runs, whose corpus is kept in the tree).
set -euo pipefail
BUILD=${1:?build folder}; SECONDS_EACH=${2:-5}; JOBS=${3:-$(nproc)}
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$BUILD/fuzz-artifacts"
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT

# One target's run; its verdict goes to $LOGS/<name>.rc, its output to $LOGS/<name>.log.
run_one() {
  local exe=$1 name work rc=0
  name=$(basename "$exe"); name=${name#fuzz_}
  work=$(mktemp -d -p "$LOGS")
  local seeds=("$work")
  [ -d "$ROOT/fuzz/corpus/$name" ] && seeds+=("$ROOT/fuzz/corpus/$name")
  local list
  list=$(find "$ROOT/fuzz" -name "$name.seeds" -print -quit)
  if [ -n "$list" ]; then
    while read -r d; do [ -d "$ROOT/../shared/fixtures/$d" ] && seeds+=("$ROOT/../shared/fixtures/$d"); done < "$list"
  fi
  "$exe" -artifact_prefix="$BUILD/fuzz-artifacts/$name-" -max_total_time="$SECONDS_EACH" -timeout=10 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "${seeds[@]}" >"$LOGS/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$LOGS/$name.rc"
  if [ "$rc" = 0 ] && [ "${ORV_FUZZ_KEEP:-0}" = 1 ]; then
    mkdir -p "$ROOT/fuzz/corpus/$name"
    "$exe" -merge=1 -max_len=65536 -timeout=10 -rss_limit_mb=2048 "$ROOT/fuzz/corpus/$name" "$work" \
        >"$LOGS/$name.merge.log" 2>&1 || echo "merge failed: $(tail -3 "$LOGS/$name.merge.log")" >>"$LOGS/$name.log"
  fi
  rm -rf "$work"
}

shopt -s nullglob
for exe in "$BUILD"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  run_one "$exe" &
done
wait

rc=0
for f in "$LOGS"/*.rc; do
  name=$(basename "$f" .rc)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$LOGS/$name.log" | tail -1)
  if [ "$(cat "$f")" = 0 ]; then
    echo "fuzz $name: ok (${runs:-?} runs)"
  else
    echo "fuzz $name: FAILED"; tail -40 "$LOGS/$name.log"; rc=1
  fi
done
exit $rc
