#!/bin/sh
# Registers the framework's test server after giving .orvnsetest an owner of its own, or
# unregisters it and fails when a key it wrote is left or that owner was not given back.
# Usage: nse-register.sh register|unregister EMULATOR DLL
mode="$1"; emulator="$2"; dll="$3"
clsid='{6D1B0F6A-2C4E-4B8E-9A51-3E7F0C2D9B11}'
handler='{6D1B0F6A-2C4E-4B8E-9A51-3E7F0C2D9B12}'
if [ "$mode" = register ]; then
  "$emulator" reg add 'HKCR\.orvnsetest' /ve /d PreviousOwner /f >/dev/null 2>&1 || exit 1
  "$emulator" regsvr32 /s "$dll" || { echo "regsvr32 failed ($?)"; exit 1; }
  exit 0
fi
"$emulator" regsvr32 /u /s "$dll" || { echo "regsvr32 /u failed ($?)"; exit 1; }
rc=0
for key in "HKCR\\CLSID\\$clsid" 'HKCR\OrvNseTest' "HKCR\\CLSID\\$handler" 'HKCR\OrvNseTest.OrvNseTestUIObject'; do
  if "$emulator" reg query "$key" >/dev/null 2>&1; then echo "still registered: $key"; rc=1; fi
done
if "$emulator" reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Shell Extensions\Approved' /v "$clsid" >/dev/null 2>&1; then
  echo "still approved: $clsid"; rc=1
fi
if "$emulator" reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Shell Extensions\Approved' /v "$handler" >/dev/null 2>&1; then
  echo "still approved: $handler"; rc=1
fi
owner=$("$emulator" reg query 'HKCR\.orvnsetest' /ve 2>/dev/null | tr -d '\r')
case "$owner" in *PreviousOwner*) ;; *) echo "previous owner not restored: $owner"; rc=1 ;; esac
case "$owner" in *Orvane.PreviousDefault*) echo "saved value left behind"; rc=1 ;; esac
"$emulator" reg query 'HKCR\.orvnsetest' 2>/dev/null | grep -q 'Orvane.PreviousDefault' && { echo "saved value left behind"; rc=1; }
"$emulator" reg delete 'HKCR\.orvnsetest' /f >/dev/null 2>&1
[ $rc -eq 0 ] && echo "unregistered; previous owner restored"
exit $rc
