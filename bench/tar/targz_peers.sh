#!/usr/bin/env bash
# tar.gz extraction to disk beside its peers: ours (TUnGZip with the nested tar read straight
# from the decoder) vs GNU "tar xzf" vs "bsdtar xf", each into a fresh folder.
# Usage: bench/tar/targz_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BENCH="$BUILD/bench/bench_targz"
[ -x "$BENCH" ] || { echo "build bench_targz first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Corpus: the C/C++ headers (many small text files) plus a few binaries, as GNU tar -czf makes it.
mkdir -p "$WORK/src"
cp -r /usr/include "$WORK/src/include" 2>/dev/null || true
cp "$(command -v cmake)" "$(command -v bsdtar)" "$WORK/src/" 2>/dev/null || true
tar -czf "$WORK/corpus.tar.gz" -C "$WORK/src" .
files=$(find "$WORK/src" -type f | wc -l)
echo "corpus: $(stat -c %s "$WORK/corpus.tar.gz") bytes packed, $(du -sb "$WORK/src" | cut -f1) bytes in $files files;" \
     "nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"

A="$WORK/corpus.tar.gz"
O="$WORK/out"
hyperfine --warmup 1 --runs 5 --prepare "rm -rf $O && mkdir -p $O" \
  -n ours "ORV_TARGZ_EXTRACT=$A ORV_TARGZ_DIR=$O $BENCH" \
  -n "tar xzf" "tar xzf $A -C $O" \
  -n "bsdtar xf" "bsdtar xf $A -C $O"
# Ours reproduces the tree GNU tar extracts.
rm -rf "$O" && mkdir -p "$O" && ORV_TARGZ_EXTRACT=$A ORV_TARGZ_DIR=$O "$BENCH"
# Regular files only: links are skipped with a report by design.
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k2); }
[ "$(sums "$WORK/src")" = "$(sums "$O")" ] && echo "ours: every regular file identical" || echo "ours: FILES DIFFER"
echo "== in memory"
"$BENCH" --benchmark_min_time=1
