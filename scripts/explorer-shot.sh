#!/usr/bin/env bash
# Wine's own explorer.exe browsing a fixture zip through Orvane.dll and the real Vireo.dll.
# Wine's shell never opens a file as a folder (and its explorer.exe cannot be pointed at a
# `::{CLSID}` path), so explorer opens a junction: a folder whose desktop.ini names a
# test-only folder class (orvane_shot.dll) and the archive. That class answers with
# Orvane.dll's archive folder opened on the zip, whose view then comes from Orvane.dll.
# The script registers the three libraries in the build tree's Wine prefix, reads back the
# rows and columns explorer's list view shows (orvane_shot_probe), compares the names with
# the fixture's manifest, saves a screenshot and checks it is not blank. It builds nothing:
# run it after `cmake --build --preset windows`.
# Usage: scripts/explorer-shot.sh [BUILD_DIR [OUTPUT.png]]
# Without a display it runs itself under xvfb-run (restarting the prefix's Wine server there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
out=${2:-$build/screenshots/explorer-zip.png}
clsid='{92CF4765-D34A-4AD7-A701-2EDEA605AA99}'
fixture_name=zip_deflate_fast.zip

if [ -z "${DISPLAY:-}" ]; then
  # Under CTest the Wine server is already running on no display: the test is skipped.
  [ -n "${ORV_SHOT_SKIP_WITHOUT_DISPLAY:-}" ] && { echo "explorer-shot: no display (run under xvfb-run)"; exit 77; }
  command -v xvfb-run >/dev/null || { echo "explorer-shot: needs a display or xvfb-run" >&2; exit 1; }
  # Wine's server and desktop must start on the virtual screen: a server left from before is stopped.
  (. "$root/scripts/wine-env.sh" "$build" && wineserver -k >/dev/null 2>&1) || true
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$out"
fi

. "$root/scripts/wine-env.sh" "$build"
orv_wine_prefix
wine=("$root/cmake/wine-run.sh")
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
built() {
  local f
  f=$(find "$build" -path "$build/wineprefix" -prune -o -name "$1" -type f -print | head -n 1)
  [ -n "$f" ] || { echo "explorer-shot: $1 is not built in $build" >&2; exit 1; }
  printf '%s' "$f"
}
vireo=$(built Vireo.dll); orvane=$(built Orvane.dll); shot=$(built orvane_shot.dll)
probe=$(built orvane_shot_probe.exe)
fixtures=$(sed -n 's/^ORV_FIXTURES:[A-Z]*=//p' "$build/CMakeCache.txt")
manifest="$fixtures/zip/$fixture_name.expect.json"

work="$build/screenshots/explorer"
junction="$work/junction/$fixture_name"
rm -rf "$work"; mkdir -p "$work/archives" "$junction" "$(dirname "$out")"
cp "$fixtures/zip/$fixture_name" "$work/archives/"; chmod u+w "$work/archives/$fixture_name"
printf '[.ShellClassInfo]\r\nCLSID=%s\r\n[Orvane]\r\nArchive=..\\..\\archives\\%s\r\n' "$clsid" "$fixture_name" \
  >"$junction/desktop.ini"

# Each library with the class that shows it is registered: Vireo.dll and Orvane.dll only when
# not registered yet (CTest's fixtures may hold them), orvane_shot.dll always. What this script
# registered it unregisters at the end.
libs=("$vireo" '{065354F2-0925-413C-9D7F-3E408D8CC1E8}' "$orvane" '{3AEEA5E5-1604-4C19-A91C-C049919C82EF}'
      "$shot" '')
registered=()
explorer_pid=
cleanup() {
  if [ -n "$explorer_pid" ]; then
    "${wine[@]}" "$probe" close >>"$work/explorer.log" 2>&1 || true
    for _ in $(seq 50); do kill -0 "$explorer_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  local i
  for ((i = ${#registered[@]} - 1; i >= 0; i--)); do
    "${wine[@]}" regsvr32 /u /s "$(winpath "${registered[i]}")" || true
  done
}
trap cleanup EXIT

# Vireo.dll first: Orvane.dll registers the extensions its plug-in lists.
for ((i = 0; i < ${#libs[@]}; i += 2)); do
  dll=${libs[i]}
  if [ -n "${libs[i + 1]}" ] && "${wine[@]}" reg query "HKCR\\CLSID\\${libs[i + 1]}" >/dev/null 2>&1; then continue; fi
  "${wine[@]}" regsvr32 /s "$(winpath "$dll")" || { echo "explorer-shot: regsvr32 $dll failed" >&2; exit 1; }
  registered+=("$dll")
done

"${wine[@]}" explorer.exe "/root,$(winpath "$junction")" </dev/null >"$work/explorer.log" 2>&1 &
explorer_pid=$!
# `fit` sizes the columns to their texts so that all ten fit the screen; the widths line
# keeps what the view made of the folder's own column widths.
status=0
"${wine[@]}" "$probe" wait 40 fit >"$work/rows.raw" || status=$?
tr -d '\r' <"$work/rows.raw" >"$work/rows.txt"
if [ "$status" != 0 ]; then
  cat "$work/rows.txt" "$work/explorer.log" >&2
  exit 1
fi
sleep 1  # the last paint

# The explorer window only, cut from the virtual desktop at the top left of the screen; the
# colours of its list view's part tell a drawn list from an empty white pane.
read -r _ x y w h < <(grep '^rect ' "$work/rows.txt")
read -r _ lx ly lw lh < <(grep '^list ' "$work/rows.txt")
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
colours=$(convert "$out" -crop "${lw}x${lh}+$((lx - x))+$((ly - y))" +repage -format '%k' info:)

echo "screenshot: $out (its list view: $colours colours)"
sed 's/^/  /' "$work/rows.txt"
python3 - "$manifest" "$work/rows.txt" "$colours" <<'PY'
import json, sys
manifest, rows, colours = sys.argv[1], sys.argv[2], int(sys.argv[3])
top = set()
for m in json.load(open(manifest, encoding="utf-8"))["members"]:
    top.add(m["name"].rstrip("/").split("/")[0])
lines = open(rows, encoding="utf-8").read().splitlines()
shown = {l[5:].split("\t")[0] for l in lines if l.startswith("item ")}
columns = [l[7:] for l in lines if l.startswith("column ")]
problems = []
if shown != top:
    problems.append(f"names shown {sorted(shown)} but the archive holds {sorted(top)}")
if "view 1" not in lines:  # LV_VIEW_DETAILS
    problems.append("the list is not in Details view")
if len(columns) < 4:
    problems.append(f"only {len(columns)} columns: {columns}")
widths = [l.split()[1:] for l in lines if l.startswith("widths")]
if not widths or "0" in widths[0]:
    problems.append(f"columns the view made 0 pixels wide: {widths}")
bare = [r[0] for r in (l[5:].split("\t") for l in lines if l.startswith("item ")) if sum(map(bool, r[1:])) < 2]
if bare:
    problems.append(f"rows without details: {bare}")
if colours < 8:
    problems.append(f"the list in the screenshot looks blank ({colours} colours)")
for p in problems:
    print("explorer-shot: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "explorer-shot: explorer.exe shows the archive's ${fixture_name} members"
