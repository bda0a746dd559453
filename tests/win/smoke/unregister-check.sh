#!/bin/sh
# Unregisters the smoke server and fails when any key it registered is still there.
# Usage: unregister-check.sh EMULATOR DLL KEY...
emulator="$1"; dll="$2"; shift 2
"$emulator" regsvr32 /u /s "$dll" || { echo "regsvr32 /u failed ($?)"; exit 1; }
rc=0
for key in "$@"; do
  if "$emulator" reg query "$key" >/dev/null 2>&1; then
    echo "still registered: $key"; rc=1
  fi
done
[ $rc -eq 0 ] && echo "unregistered: $# keys gone"
exit $rc
