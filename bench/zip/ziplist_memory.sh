#!/usr/bin/env bash
# Time and peak memory of listing: `vireo list` and `vireo list --json` beside `unzip -l`,
# `7z l` and `bsdtar -tvf`, on the 100,000-member zip of ziplist_peers.sh and on a small zip
# (a fixture). Every command runs once per round, interleaved, for ROUNDS rounds; the table
# gives the medians of wall time, CPU time (user + system) and peak resident set size
# (/usr/bin/time's maximum RSS), output to /dev/null.
# Usage: bench/zip/ziplist_memory.sh [build folder, default build/native] [earlier vireo]
#   An earlier vireo binary, when given, is measured beside the current one ("before").
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD=${1:-$ROOT/build/native}
BEFORE=${2:-}
VIREO="$BUILD/cli/vireo"
ROUNDS=${ROUNDS:-5}
[ -x "$VIREO" ] || { echo "build the vireo target first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK/many.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        z.writestr(f"dir{i // 100:04d}/member{i:06d}.txt", f"member {i}\n" * (i % 7 + 1))
PY
SMALL="${FIXTURES:-/work/shared/fixtures}/zip/pub_la_test_read_format_zip.zip"
[ -f "$SMALL" ] || SMALL=$(ls "${FIXTURES:-/work/shared/fixtures}"/zip/*.zip | head -1)
echo "100k zip: $(stat -c %s "$WORK/many.zip") bytes; small zip: $(basename "$SMALL")," \
     "$(unzip -Z1 "$SMALL" | wc -l) members; nproc $(nproc); $(date -u '+%Y-%m-%d %H:%M UTC');" \
     "load $(cut -d' ' -f1-3 /proc/loadavg); $ROUNDS rounds"

names=("vireo list" "vireo list --json")
cmds=("$VIREO list" "$VIREO list --json")
if [ -n "$BEFORE" ]; then
  names+=("before: vireo list" "before: vireo list --json")
  cmds+=("$BEFORE list" "$BEFORE list --json")
fi
names+=("unzip -l" "7z l" "bsdtar -tvf")
cmds+=("unzip -l" "7z l" "bsdtar -tvf")

for archive in "$WORK/many.zip" "$SMALL"; do
  : > "$WORK/samples"
  for ((r = 0; r < ROUNDS; ++r)); do
    for i in "${!cmds[@]}"; do
      /usr/bin/time -f "$i %e %U %S %M" -o "$WORK/one" ${cmds[$i]} "$archive" > /dev/null 2>&1 || true
      tail -1 "$WORK/one" >> "$WORK/samples"
    done
  done
  echo
  echo "$(basename "$archive"):"
  python3 - "$WORK/samples" "${names[@]}" <<'PY'
import statistics, sys
names = sys.argv[2:]
rows = {}
for line in open(sys.argv[1]):
    i, wall, user, system, rss = line.split()
    rows.setdefault(int(i), []).append((float(wall), float(user) + float(system), int(rss)))
print("| command | wall ms | CPU ms | peak RSS MB |")
print("|---|---|---|---|")
for i, name in enumerate(names):
    s = rows[i]
    med = lambda k: statistics.median(x[k] for x in s)
    print(f"| `{name}` | {med(0) * 1e3:.0f} | {med(1) * 1e3:.0f} | {med(2) / 1024:.1f} |")
PY
done
