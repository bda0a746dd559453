#!/usr/bin/env bash
# OpenArchive + every getter of a 100,000-member zip (from the archive and from the listing
# cache) beside `7z l` on the same file.
# Usage: bench/plugin/plugin_open_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BENCH="$BUILD/bench/bench_plugin_open"
[ -x "$BENCH" ] || { echo "build bench_plugin_open first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 - "$WORK/many.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        z.writestr("dir%03d/file%06d.txt" % (i % 500, i), "member %d\n" % i)
PY
echo "archive: $(stat -c %s "$WORK/many.zip") bytes, 100000 members; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"
ORV_PLUGIN_ZIP="$WORK/many.zip" "$BENCH" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
hyperfine --warmup 1 --runs 5 "7z l $WORK/many.zip > /dev/null"
