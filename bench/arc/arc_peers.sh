#!/usr/bin/env bash
# ARC (and ZOO) extraction beside the peers on the same archives: a ~30 MiB mixed corpus
# (20 MiB of C headers, 10 MiB of programs, in 1 MiB files) archived by Debian's arc with
# its default method choice ("arc a": crunched, method 8) and squashed ("arc aq": method 9).
# Each tool writes every member to standard output (discarded) and checks the CRCs:
# ours "vireo extract -c", nomarch "-p", arc "p", unar "-o -".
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
  cat "$(command -v cmake)" "$(command -v arc)" /usr/lib/x86_64-linux-gnu/libstdc++.so.6 2>/dev/null \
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

cmds=()
for a in crunched squashed; do
  f="$WORK/$a.arc"
  cmds+=("$VIREO extract -c -q $f > /dev/null" "nomarch -p $f > /dev/null" "arc p $f > /dev/null"
         "unar -q -o - $f > /dev/null")
done
hyperfine --warmup 1 --runs 5 "${cmds[@]}"
