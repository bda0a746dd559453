#!/usr/bin/env bash
# ARJ extraction beside its peers on the same archives: a ~50 MiB mixed corpus packed by arj
# itself with method 1 ("most") and method 4 ("fastest"), then extracted to a fresh folder by
# `vireo extract` (ours, end to end), `arj x`, `7z x` and `unar`; each tool checks the CRCs.
# Usage: bench/arj/arj_peers.sh [build folder, default build/native] [work folder]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
VIREO="$BUILD/cli/vireo"
[ -x "$VIREO" ] || { echo "build the vireo target first" >&2; exit 1; }
WORK=${2:-$(mktemp -d)}
mkdir -p "$WORK/src"
[ -n "${2:-}" ] || trap 'rm -rf "$WORK"' EXIT

# Corpus: 34 MiB of C headers (text) and 16 MiB of shared libraries (binary), in two files.
if [ ! -f "$WORK/src/text.tar" ]; then
  (tar cf - -C /usr/include . 2>/dev/null || true) | head -c $((34 << 20)) > "$WORK/src/text.tar"
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size +200k 2>/dev/null | sort |
    xargs cat 2>/dev/null | head -c $((16 << 20)) > "$WORK/src/binary.bin"
fi
echo "corpus: $(du -cb "$WORK"/src/* | tail -1 | cut -f1) bytes; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC')"
for m in 1 4; do
  a="$WORK/m$m.arj"
  [ -f "$a" ] || (cd "$WORK/src" && arj a -m$m -y "$a" text.tar binary.bin >/dev/null)
  echo "m$m.arj: $(stat -c %s "$a") bytes"
done

cmds=()
for m in 1 4; do
  a="$WORK/m$m.arj"
  o="$WORK/out"
  cmds+=("rm -rf $o && $VIREO extract -q -o -d $o $a"
         "rm -rf $o && mkdir $o && cd $o && arj x -y $a > /dev/null"
         "rm -rf $o && 7z x -y -o$o $a > /dev/null"
         "rm -rf $o && unar -q -f -o $o $a > /dev/null")
done
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-markdown "$WORK/arj_peers.md" "${cmds[@]}"
cat "$WORK/arj_peers.md"
