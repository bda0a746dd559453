# Sourced by the scripts: a throw-away Wine prefix inside the Windows build tree.
# Usage: . scripts/wine-env.sh BUILD_DIR
_orv_build="${1:?build folder}"
export WINEPREFIX="$(cd "$_orv_build" && pwd)/wineprefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="

orv_wine_prefix() {
  # A prefix is made once per build tree; the server is started outside CTest's pipes.
  local root
  root="$(dirname "${BASH_SOURCE[0]}")/.."
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Making a prefix has failed once in a while on a busy machine: try again from scratch,
    # and when it still fails, say what Wine said.
    local log="$WINEPREFIX.log" attempt
    for attempt in 1 2 3; do
      if sh -x "$root/cmake/wine-prefix.sh" >"$log" 2>&1; then return 0; fi
      wineserver -k >/dev/null 2>&1 || true
      sleep 2
    done
    echo "orv_wine_prefix: could not make the Wine prefix $WINEPREFIX:" >&2
    tail -20 "$log" >&2
    return 1
  else
    wineserver -p >/dev/null 2>&1 </dev/null || true
    wineboot --init >/dev/null 2>&1 </dev/null || true
  fi
}
