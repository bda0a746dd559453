#!/usr/bin/env bash
# Writing tar, tar.gz and gzip beside their peers: ours (TTar, TTar with cmTarGzip, TGZip)
# vs GNU tar, bsdtar and gzip -6, over the same corpus; then the peers read back what we wrote.
# Usage: bench/tar/tarwrite_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BENCH="$BUILD/bench/bench_tarwrite"
[ -x "$BENCH" ] || { echo "build bench_tarwrite first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Corpus: the C/C++ headers (many small text files) plus a few binaries; no links (we store
# regular files and folders only).
mkdir -p "$WORK/src"
cp -rL /usr/include "$WORK/src/include" 2>/dev/null || true
cp "$(command -v cmake)" "$(command -v bsdtar)" "$WORK/src/" 2>/dev/null || true
files=$(find "$WORK/src" -type f | wc -l)
echo "corpus: $(du -sb "$WORK/src" | cut -f1) bytes in $files files; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"

S="$WORK/src"
O="$WORK/out"
mkdir -p "$O"
echo "== tar"
hyperfine --warmup 1 --runs 5 --prepare "rm -f $O/*" \
  -n ours "ORV_TARWRITE_SRC=$S ORV_TARWRITE_OUT=$O/a.tar $BENCH" \
  -n "tar cf" "tar cf $O/a.tar -C $S ." \
  -n "bsdtar cf" "bsdtar cf $O/a.tar -C $S ."
echo "== tar.gz"
hyperfine --warmup 1 --runs 5 --prepare "rm -f $O/*" \
  -n ours "ORV_TARWRITE_SRC=$S ORV_TARWRITE_OUT=$O/a.tar.gz $BENCH" \
  -n "tar czf" "tar czf $O/a.tar.gz -C $S ." \
  -n "bsdtar czf" "bsdtar czf $O/a.tar.gz -C $S ."
echo "== gzip (one file: the tar of the corpus)"
tar cf "$WORK/one.tar" -C "$S" .
hyperfine --warmup 1 --runs 5 --prepare "rm -f $O/*" \
  -n ours "ORV_GZIP_SRC=$WORK/one.tar ORV_GZIP_DIR=$O $BENCH" \
  -n "gzip -6" "gzip -6 -c $WORK/one.tar > $O/one.tar.gz"

# What we write, GNU tar and bsdtar extract to the same files; gzip -t accepts it.
rm -f "$O"/*
ORV_TARWRITE_SRC=$S ORV_TARWRITE_OUT=$O/a.tar.gz "$BENCH"
ORV_GZIP_SRC=$WORK/one.tar ORV_GZIP_DIR=$O "$BENCH"
gzip -t "$O/a.tar.gz" "$O/one.tar.gz" && echo "gzip -t: both accepted"
echo "sizes: ours tar.gz $(stat -c %s "$O/a.tar.gz"), ours gzip $(stat -c %s "$O/one.tar.gz")," \
     "gzip -6 $(gzip -6 -c "$WORK/one.tar" | wc -c)"
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k2); }
for t in tar bsdtar; do
  rm -rf "$WORK/x" && mkdir -p "$WORK/x" && $t xzf "$O/a.tar.gz" -C "$WORK/x"
  [ "$(sums "$S")" = "$(sums "$WORK/x")" ] && echo "$t: every file identical" || echo "$t: FILES DIFFER"
  chmod -R u+w "$WORK/x"
done
echo "== in memory"
"$BENCH" --benchmark_min_time=1
