#!/usr/bin/env bash
# Listing a zip of 100,000 members beside its peers: `vireo list` (the lister through the
# command-line tool, table to /dev/null) vs `unzip -l`, `7z l` and `bsdtar -tf`.
# Usage: bench/zip/ziplist_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
VIREO="$BUILD/cli/vireo"
[ -x "$VIREO" ] || { echo "build the vireo target first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# 100,000 small deflated members in 1,000 folders, written by Python's zipfile.
python3 - "$WORK/many.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        z.writestr(f"dir{i // 100:04d}/member{i:06d}.txt", f"member {i}\n" * (i % 7 + 1))
PY
A="$WORK/many.zip"
echo "archive: $(stat -c %s "$A") bytes, $(unzip -Z1 "$A" | wc -l) members; nproc $(nproc);" \
     "$(date -u '+%Y-%m-%d %H:%M UTC'); load $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 1 --runs 7 --export-json "$WORK/list.json" \
  -n "vireo list" "$VIREO list $A > /dev/null" \
  -n "unzip -l" "unzip -l $A > /dev/null" \
  -n "7z l" "7z l $A > /dev/null" \
  -n "bsdtar -tf" "bsdtar -tf $A > /dev/null" >/dev/null
"$ROOT/bench/hyperfine_cpu.py" "$WORK/list.json"
