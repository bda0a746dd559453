#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test:
# native (plain and with ASan/UBSan), short fuzz runs, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
scripts/install-deps.sh
# Paths inside the tree are hashed relative to it, so clones elsewhere share the cache.
export CCACHE_BASEDIR="$ROOT"

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-5}
rc=0
step() { echo; echo "=== $* ==="; }

step "native build"
cmake --preset native >/dev/null
cmake --build --preset native -j "$JOBS"
step "native tests"
ctest --preset native -j "$JOBS" || rc=1

step "native build with ASan/UBSan"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$JOBS"
step "native tests with ASan/UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset native-asan -j "$JOBS" || rc=1

step "fuzz targets (${FUZZ_SECONDS}s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
scripts/fuzz-short.sh build/fuzz "$FUZZ_SECONDS" || rc=1

step "windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"
step "windows tests under Wine"
. scripts/wine-env.sh build/windows
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  # A virtual screen for the tests that show windows (they skip themselves without one).
  # Wine's server and desktop must start on it: a server left from before is stopped.
  wineserver -k >/dev/null 2>&1 || true
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c '. scripts/wine-env.sh build/windows && orv_wine_prefix && ctest --preset windows -j 1' || rc=1
else
  orv_wine_prefix
  ctest --preset windows -j 1 || rc=1
fi
wineserver -k >/dev/null 2>&1 || true

echo
if [ $rc -eq 0 ]; then echo "test.sh: all test suites passed"; else echo "test.sh: FAILURES (see above)"; fi
exit $rc
