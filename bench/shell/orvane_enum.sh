#!/usr/bin/env bash
# Enumerates zips of 10,000 and 100,000 members in 1,000 folders through Orvane.dll (with
# Vireo.dll behind it) under Wine: the root and every folder, bound from its identifier.
# Usage: bench/shell/orvane_enum.sh [BUILD_DIR]   (a built windows tree; default build/windows)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/windows}" && pwd)"
. "$ROOT/scripts/wine-env.sh" "$BUILD"
orv_wine_prefix
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for n in 10000 100000; do
  python3 - "$WORK/m$n.zip" "$n" <<'PY'
import sys, zipfile
path, n = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(n):
        z.writestr("d%03d/f%06d.txt" % (i % 1000, i), b"x")
PY
done
vireo="Z:$BUILD/Plugins/Vireo/Vireo.dll"; orvane="Z:$BUILD/shell/Orvane.dll"
wine regsvr32 /s "$vireo"; wine regsvr32 /s "$orvane"
for n in 10000 100000; do
  for run in 1 2 3; do
    echo "members $n run $run: $(wine "$BUILD/bench/win/orvane_enum.exe" "$(winepath -w "$WORK/m$n.zip")")"
  done
done
wine regsvr32 /u /s "$orvane"; wine regsvr32 /u /s "$vireo"
