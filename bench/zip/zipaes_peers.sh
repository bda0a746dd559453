#!/usr/bin/env bash
# AES-256 zip beside 7-Zip on one ~200 MB tree (text from /usr/include and /usr/share/doc,
# binaries from /usr/bin and /usr/lib, repeated to size): creation (ours through TZip at
# dtDeflateN against `7z a -tzip -mx=5 -mem=AES256`) and extraction of 7-Zip's archive
# (`vireo extract -p` against `7z x -p`). Wall seconds, best of three.
# Usage: bench/zip/zipaes_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BENCH="$BUILD/bench/bench_zipwrite"
VIREO="$BUILD/cli/vireo"
[ -x "$BENCH" ] && [ -x "$VIREO" ] || { echo "build bench_zipwrite and vireo first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/src/text" "$WORK/src/bin"
(cd /usr/include && tar cf - . 2>/dev/null) | (cd "$WORK/src/text" && tar xf - 2>/dev/null) || true
for f in /usr/bin/cmake /usr/bin/gdb /usr/bin/python3 /usr/lib/x86_64-linux-gnu/libstdc++.so.6 /usr/bin/7z; do
  [ -f "$f" ] && cp -L "$f" "$WORK/src/bin/" || true
done
i=0
while [ "$(du -sb "$WORK/src" | cut -f1)" -lt $((200 << 20)) ]; do
  i=$((i + 1)); cp -r "$WORK/src/text" "$WORK/src/text$i"
done
TREE_BYTES=$(du -sb "$WORK/src" | cut -f1)
echo "tree: $(find "$WORK/src" -type f | wc -l) files, $TREE_BYTES bytes; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"

best() {  # best wall seconds of three runs of a command
  local b="" s e d
  for _ in 1 2 3; do
    s=$(date +%s.%N); "$@" > /dev/null 2>&1; e=$(date +%s.%N)
    d=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$d < $b" | bc)" = 1 ]; then b=$d; fi
  done
  echo "$b"
}

ours_c=$(best env ORV_ZIPWRITE_TREE="$WORK/src" ORV_ZIPWRITE_OUT="$WORK/ours.zip" ORV_ZIPWRITE_LEVEL=N \
         ORV_ZIPWRITE_AES=256 "$BENCH" --benchmark_filter=BM_ZipWriteTree)
z7_c=$(best sh -c "rm -f '$WORK/7z.zip' && cd '$WORK/src' && 7z a -tzip -mx=5 -mem=AES256 -pbench -mmt=1 '$WORK/7z.zip' ." )
7z t -pbench "$WORK/ours.zip" | grep -q 'Everything is Ok' && echo "ours.zip: 7z t ok"
echo "create AES-256: ours $ours_c s ($(stat -c %s "$WORK/ours.zip") bytes), 7z -mmt=1 $z7_c s ($(stat -c %s "$WORK/7z.zip") bytes), ratio $(echo "scale=2; $ours_c / $z7_c" | bc)"

ours_x=$(best sh -c "rm -rf '$WORK/xo' && '$VIREO' extract -q -o -p bench -d '$WORK/xo' '$WORK/7z.zip'")
z7_x=$(best sh -c "rm -rf '$WORK/x7' && 7z x -y -pbench -mmt=1 -o'$WORK/x7' '$WORK/7z.zip'")
diff -r --no-dereference "$WORK/src" "$WORK/xo" > /dev/null && echo "vireo extraction identical to the tree"
echo "extract AES-256 (7-Zip's archive): vireo $ours_x s, 7z -mmt=1 $z7_x s, ratio $(echo "scale=2; $ours_x / $z7_x" | bc)"
