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
    sh "$root/cmake/wine-prefix.sh" >/dev/null 2>&1
  else
    wineserver -p >/dev/null 2>&1 </dev/null || true
    wineboot --init >/dev/null 2>&1 </dev/null || true
  fi
}
