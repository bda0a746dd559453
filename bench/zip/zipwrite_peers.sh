#!/usr/bin/env bash
# Zip writing beside its peers on one tree (~180 MB: text from /usr/share and /usr/include,
# binaries from /usr/bin and /usr/lib): ours at dtDeflateX against `zip -9`, ours at
# dtDeflateN against `zip -6` and `7z a -tzip -mx=5`. Archive sizes and wall times.
# Usage: bench/zip/zipwrite_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BENCH="$BUILD/bench/bench_zipwrite"
[ -x "$BENCH" ] || { echo "build bench_zipwrite first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/src/text" "$WORK/src/bin"
(cd /usr/include && tar cf - . 2>/dev/null) | (cd "$WORK/src/text" && tar xf - 2>/dev/null) || true
(cd /usr/share/doc && find . -name '*.gz' -prune -o -type f -size -200k -print | head -3000 |
  tar cf - -T - 2>/dev/null) | (mkdir -p "$WORK/src/doc" && cd "$WORK/src/doc" && tar xf -) || true
for f in /usr/bin/cmake /usr/bin/gdb /usr/bin/python3 /usr/lib/x86_64-linux-gnu/libstdc++.so.6 \
         /usr/bin/7z /usr/bin/zip /usr/bin/unzip; do
  [ -f "$f" ] && cp -L "$f" "$WORK/src/bin/" || true
done
TREE_BYTES=$(du -sb "$WORK/src" | cut -f1)
FILES=$(find "$WORK/src" -type f | wc -l)
echo "tree: $FILES files, $TREE_BYTES bytes; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"

t() {  # wall seconds of a command
  local s e
  s=$(date +%s.%N); "$@" > /dev/null 2>&1; e=$(date +%s.%N)
  echo "$e - $s" | bc
}
ours() { ORV_ZIPWRITE_TREE="$WORK/src" ORV_ZIPWRITE_OUT="$WORK/$1.zip" ORV_ZIPWRITE_LEVEL=$2 "$BENCH" --benchmark_filter=BM_ZipWriteTree; }
row() { printf '%-22s %12s bytes %8.2f s\n' "$1" "$(stat -c %s "$2")" "$3"; }

for run in 1 2; do
  echo "run $run"
  T=$(t ours oursX X);                                   row "ours dtDeflateX" "$WORK/oursX.zip" "$T"
  rm -f "$WORK/zip9.zip"; T=$(t bash -c "cd '$WORK/src' && zip -q -r -9 '$WORK/zip9.zip' .");  row "zip -9" "$WORK/zip9.zip" "$T"
  # -X: without the Unix extra fields (about 50 bytes a file), the same record set as ours
  rm -f "$WORK/zip9X.zip"; T=$(t bash -c "cd '$WORK/src' && zip -q -r -9 -X '$WORK/zip9X.zip' ."); row "zip -9 -X" "$WORK/zip9X.zip" "$T"
  T=$(t ours oursN N);                                   row "ours dtDeflateN" "$WORK/oursN.zip" "$T"
  rm -f "$WORK/zip6.zip"; T=$(t bash -c "cd '$WORK/src' && zip -q -r -6 '$WORK/zip6.zip' .");  row "zip -6" "$WORK/zip6.zip" "$T"
  rm -f "$WORK/zip6X.zip"; T=$(t bash -c "cd '$WORK/src' && zip -q -r -6 -X '$WORK/zip6X.zip' ."); row "zip -6 -X" "$WORK/zip6X.zip" "$T"
  rm -f "$WORK/7z5.zip";  T=$(t bash -c "cd '$WORK/src' && 7z a -tzip -mx=5 -bd '$WORK/7z5.zip' ."); row "7z a -tzip -mx=5" "$WORK/7z5.zip" "$T"
done
unzip -tq "$WORK/oursX.zip" && unzip -tq "$WORK/oursN.zip"
