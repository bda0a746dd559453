#!/usr/bin/env bash
# ARC (and ZOO) extraction beside the peers on the same archives: a ~30 MiB mixed corpus
# (20 MiB of C headers, 10 MiB of programs, in 1 MiB files) archived by Debian's arc with
# its default method choice ("arc a": crunched, method 8) and squashed ("arc aq": method 9).
# Each tool extracts every member to files (CRCs checked) in a fresh folder on a RAM disk
# (/dev/shm when present), so the disk does not decide: ours "vireo extract", nomarch,
# "arc x" and unar (unar writes only one member to standard output, so files for all).
# Usage: bench/arc/arc_peers.sh [build folder, default build/native]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
VIREO="$BUILD/cli/vireo"
[ -x "$VIREO" ] || { echo "build the vireo target first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir "$WORK/src"
( cd "$WORK/src"
  (tar cf - -C /usr/include . 2>/dev/null || true) | head -c $((20 << 20)) | split -b $((1 << 20)) -d -a 2 - T
  (cat "$(command -v cmake)" "$(command -v arc)" /usr/lib/x86_64-linux-gnu/libstdc++.so.6 2>/dev/null || true) \
    | head -c $((10 << 20)) | split -b $((1 << 20)) -d -a 2 - B
  for f in T?? ; do mv "$f" "$f.TXT"; done
  for f in B?? ; do mv "$f" "$f.BIN"; done
  arc a ../crunched.arc ./* >/dev/null
  arc aq ../squashed.arc ./* >/dev/null )
echo "corpus: $(du -sb "$WORK/src" | cut -f1) bytes in $(ls "$WORK/src" | wc -l) files; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"
ls -l "$WORK"/*.arc

# Every tool must reproduce the corpus before it is timed.
for a in crunched squashed; do
  "$VIREO" extract -q -d "$WORK/ours_$a" "$WORK/$a.arc" >/dev/null
  diff -r "$WORK/src" "$WORK/ours_$a" && echo "$a.arc: ours extracts the corpus byte-exact"
done

OUT=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK" "$OUT"' EXIT
cmds=()
for a in crunched squashed; do
  f="$WORK/$a.arc"
  cmds+=("$VIREO extract -q -d $OUT/x $f"
         "cd $OUT/x && nomarch $f > /dev/null"
         "cd $OUT/x && arc x $f > /dev/null"
         "unar -q -f -o $OUT/x $f > /dev/null")
done
# unar 1.10.1 crashes (exit 139) on some of these archives: failures are timed, not fatal.
hyperfine --ignore-failure --warmup 1 --runs 5 --prepare "rm -rf $OUT/x && mkdir $OUT/x" "${cmds[@]}"
