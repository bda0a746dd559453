#!/usr/bin/env bash
# LZH beside its peers on one corpus: extraction of -lh5- and -lh7- archives written by our
# encoder (ours vs lhasa "lhasa p" vs 7-Zip "7z x -so", output discarded, CRCs checked by each),
# and compression (ours vs jlha "a", the only LHA compressor packaged for Debian).
# Usage: bench/lha/lzh_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BENCH="$BUILD/bench/bench_bench_lzh"
[ -x "$BENCH" ] || { echo "build bench_bench_lzh first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# 16 MiB corpus: 12 MiB of C++ headers (text) and 4 MiB of a program (binary).
{ (tar cf - -C /usr/include . 2>/dev/null || true) | head -c $((12 << 20)); head -c $((4 << 20)) "$(command -v cmake)"; } > "$WORK/corpus.bin"
export ORV_LZH_CORPUS="$WORK/corpus.bin"
echo "corpus: $(stat -c %s "$WORK/corpus.bin") bytes; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"

echo "== compression (ours, one member)"
ORV_LZH_WRITE="$WORK/ours_" "$BENCH"

echo "== compression through the TLha writer (file to archive, as 'lha a')"
ORV_LHA_ADD="$WORK/tlha_" "$BENCH"
for a in "$WORK"/tlha_lh5.lzh "$WORK"/tlha_lh6.lzh; do
  lhasa tq "$a" && 7z t "$a" >/dev/null && echo "$(basename "$a"): lhasa and 7-Zip test ok"
done

if command -v jlha >/dev/null; then
  echo "== compression (jlha)"
  for m in 5 6 7; do
    rm -f "$WORK/jlha_lh$m.lzh"
    TIMEFORMAT='%R s (CPU user %U s, sys %S s)'
    t=$( { time (cd "$WORK" && jlha ao${m}q "jlha_lh$m.lzh" corpus.bin >/dev/null 2>&1); } 2>&1 )
    printf '%s %s bytes in %s\n' "jlha_lh$m.lzh" "$(stat -c %s "$WORK/jlha_lh$m.lzh")" "$t"
  done
fi

echo "== extraction"
cmds=()
for m in lh5 lh7; do
  a="$WORK/ours_$m.lzh"
  cmds+=("ORV_LZH_EXTRACT=$a $BENCH" "lhasa pq $a > /dev/null" "7z x -so $a > /dev/null 2>&1")
done
hyperfine --warmup 1 --runs 5 "${cmds[@]}"
# jlha's own archives decode the same way (a check that we read what the peer writes).
for m in 5 6 7; do
  [ -f "$WORK/jlha_lh$m.lzh" ] && ORV_LZH_EXTRACT="$WORK/jlha_lh$m.lzh" "$BENCH" && echo "jlha_lh$m.lzh: extracted, CRC ok"
done
