#!/usr/bin/env bash
# Zip extraction beside its peers: a mixed archive of ~200 MB unpacked made by Info-ZIP `zip` (text,
# random, runs, and many small files), extracted to disk by ours, `unzip -o -q` and `7z x`.
# Usage: bench/zip/zip_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BENCH="$BUILD/bench/bench_bench_unzip"
[ -x "$BENCH" ] || { echo "build bench_bench_unzip first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/src/small"
(tar cf - -C /usr/include . 2>/dev/null || true) | head -c $((80 << 20)) > "$WORK/src/text.tar"
head -c $((40 << 20)) /dev/urandom > "$WORK/src/random.bin"
python3 -c "
import sys
b = bytearray()
for i in range(1 << 16): b += bytes([i & 255]) * ((i * 7919) % 900 + 100)
sys.stdout.buffer.write(bytes(b[:40 << 20]))" > "$WORK/src/runs.bin"
(cat /usr/bin/* 2>/dev/null || true) | head -c $((60 << 20)) > "$WORK/src/program.bin"
for i in $(seq 1 2000); do head -c $((i * 7 % 9000 + 1)) "$WORK/src/text.tar" > "$WORK/src/small/f$i.txt"; done
(cd "$WORK/src" && zip -q -r "$WORK/mixed.zip" .)
echo "archive: $(stat -c %s "$WORK/mixed.zip") bytes, $(du -sb "$WORK/src" | cut -f1) bytes unpacked;" \
     "nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"

# Each run extracts into a fresh folder.
hyperfine --warmup 1 --runs 5 --export-json "$WORK/x.json" \
  --prepare "rm -rf $WORK/o1 $WORK/o2 $WORK/o3 && mkdir -p $WORK/o1 $WORK/o2 $WORK/o3" \
  -n ours "ORV_UNZIP_ARCHIVE=$WORK/mixed.zip ORV_UNZIP_OUT=$WORK/o1 $BENCH" \
  -n "unzip -o" "unzip -o -q $WORK/mixed.zip -d $WORK/o2" \
  -n "7z x" "7z x -y -bd -o$WORK/o3 $WORK/mixed.zip > /dev/null" >/dev/null
"$ROOT/bench/hyperfine_cpu.py" "$WORK/x.json"
rm -rf "$WORK/o1" && mkdir -p "$WORK/o1"
ORV_UNZIP_ARCHIVE=$WORK/mixed.zip ORV_UNZIP_OUT=$WORK/o1 "$BENCH" 2>/dev/null
diff -r "$WORK/src" "$WORK/o1" && echo "ours: identical to the source tree"
