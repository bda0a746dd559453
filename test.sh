#!/usr/bin/env bash
# Installs what is missing, builds every build and runs every test: native (plain and with
# ASan/UBSan), short fuzz runs, and the Windows build under Wine.
#
# Two chains run side by side, each building with all cores: the native one (build, tests,
# sanitized build, sanitized tests) and the other (Windows build, Wine tests, fuzz build,
# fuzz runs). Tests leave cores idle (peers, Wine's server, windows being shown), which the
# other chain's compiler takes. Each chain's output is shown whole when it ends; every stage
# ends with its time, and a table of them closes the run.
set -uo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
scripts/install-deps.sh || exit 1
# Paths inside the tree are hashed relative to it, so clones elsewhere share the cache.
export CCACHE_BASEDIR="$ROOT"

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-5}
LOGS="$ROOT/build/test-logs"
mkdir -p "$LOGS"
rm -f "$LOGS"/*

# stage NAME COMMAND...: runs it, records its time and verdict in $LOGS/stages. A failed
# stage's output is also kept in $LOGS/failed-*.log, whose ends close the run (a CI log shown
# from its end then starts with why).
stage() {
  local name=$1 t0=$SECONDS r=0 out
  shift
  out="$LOGS/stage-${name//[^A-Za-z0-9]/_}.log"
  echo; echo "=== $name ==="
  "$@" >"$out" 2>&1 || r=$?
  cat "$out"
  echo "=== $name: $((SECONDS - t0)) s$([ $r -ne 0 ] && echo ", FAILED") ==="
  printf '%-34s %5d s  %s\n' "$name" $((SECONDS - t0)) "$([ $r -eq 0 ] && echo ok || echo FAILED)" >>"$LOGS/stages"
  if [ $r -ne 0 ]; then mv "$out" "$LOGS/failed-${out#"$LOGS/stage-"}"; else rm -f "$out"; fi
  return $r
}

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$JOBS"; }

wine_tests() {
  . scripts/wine-env.sh build/windows
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    # A virtual screen for the tests that show windows (they skip themselves without one).
    # Wine's server and desktop must start on it: a server left from before is stopped.
    wineserver -k >/dev/null 2>&1 || true
    xvfb-run -a -s "-screen 0 1280x1024x24" \
      bash -c '. scripts/wine-env.sh build/windows && orv_wine_prefix && ctest --preset windows -j 1'
  else
    orv_wine_prefix && ctest --preset windows -j 1
  fi
  local r=$?
  wineserver -k >/dev/null 2>&1 || true
  return $r
}

native_chain() {
  local rc=0
  if stage "native build" build native; then
    stage "native tests" ctest --preset native -j "$JOBS" || rc=1
  else
    rc=1
  fi
  if stage "native build with ASan/UBSan" build native-asan; then
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      stage "native tests with ASan/UBSan" ctest --preset native-asan -j "$JOBS" || rc=1
  else
    rc=1
  fi
  return $rc
}

windows_fuzz_chain() {
  local rc=0
  if stage "windows build" build windows; then
    stage "windows tests under Wine" wine_tests || rc=1
  else
    rc=1
  fi
  if stage "fuzz build" build fuzz; then
    stage "fuzz targets (${FUZZ_SECONDS}s each)" scripts/fuzz-short.sh build/fuzz "$FUZZ_SECONDS" "$JOBS" || rc=1
  else
    rc=1
  fi
  return $rc
}

T0=$SECONDS
native_chain >"$LOGS/native.log" 2>&1 &
native=$!
windows_fuzz_chain >"$LOGS/windows-fuzz.log" 2>&1 &
other=$!

rc=0
# Each chain's log is shown as soon as that chain ends (wait -n misses a chain that ended
# before it was called, so the chains are polled).
pending=("$native" "$other")
while [ ${#pending[@]} -gt 0 ]; do
  still=()
  for pid in "${pending[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then still+=("$pid"); continue; fi
    wait "$pid" || rc=1
    if [ "$pid" = "$native" ]; then cat "$LOGS/native.log"; else cat "$LOGS/windows-fuzz.log"; fi
  done
  pending=("${still[@]}")
  [ ${#pending[@]} -eq 0 ] || sleep 5
done

for f in "$LOGS"/failed-*.log; do
  [ -e "$f" ] || continue
  echo; echo "=== the end of a failed stage's output: $(basename "$f") ==="
  grep -E "FAILED|Failed|failed|Error|error:|ERROR|SUMMARY" "$f" | tail -40
  echo "--- last lines ---"
  tail -60 "$f"
done

echo
echo "=== stages ==="
cat "$LOGS/stages"
echo "whole run: $((SECONDS - T0)) s"
if [ $rc -eq 0 ]; then echo "test.sh: all test suites passed"; else echo "test.sh: FAILURES (see above)"; fi
exit $rc
