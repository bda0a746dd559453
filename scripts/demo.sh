#!/usr/bin/env bash
# The demo shown by ./run.sh without arguments: a small archive made here with Info-ZIP,
# listed, tested and extracted by vireo.
set -euo pipefail
VIREO=${1:?path to vireo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/docs/old"
printf 'Orvane opens archives as folders.\n' > "$work/src/readme.txt"
for i in $(seq 1 200); do echo "line $i of a text that compresses well"; done > "$work/src/docs/notes.txt"
head -c 4096 /dev/urandom > "$work/src/docs/old/random.bin"
(cd "$work/src" && zip -q -r -9 ../sample.zip .)

echo "\$ vireo list sample.zip"
(cd "$work" && "$VIREO" list sample.zip)
echo
echo "\$ vireo test sample.zip"
(cd "$work" && "$VIREO" test -q sample.zip)
echo
echo "\$ vireo extract sample.zip -d out"
(cd "$work" && "$VIREO" extract -q sample.zip -d out)
if diff -r "$work/src" "$work/out" >/dev/null; then
  echo "extracted tree is identical to the original"
else
  echo "extracted tree differs from the original" >&2
  exit 1
fi
