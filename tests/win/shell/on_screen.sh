#!/usr/bin/env bash
# Runs a Windows test program on a screen of a given size and DPI: an Xvfb of its own and a
# Wine prefix of its own beside the build's (made once, then kept), so that neither the run's
# screen nor its DPI changes for the other tests. Once the program makes the file named by
# BORVANT_SCREENSHOT_READY, the screen is taken into PICTURE and "<file>.done" tells it so.
# Usage: on_screen.sh PROGRAM.exe WIDTHxHEIGHT DPI PICTURE.png
set -uo pipefail
program=$1 size=$2 dpi=$3 picture=$4
build=$(cd "$(dirname "$program")/../../.." && pwd)
export WINEPREFIX="$build/wine-prefix-screens" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export PROGRAM="$program" DPI="$dpi" PICTURE="$picture"
inner=$(cat <<'INNER'
set -u
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w
wineserver -p >/dev/null 2>&1 </dev/null &
ready=$(mktemp -u /tmp/borvant-screen.XXXXXX)
(
  # Bounded by the program's own wait: it goes on without the picture after 60 s.
  for _ in $(seq 1 1200); do [ -e "$ready" ] && break; sleep 0.1; done
  if [ -e "$ready" ]; then
    import -window root "$PICTURE" && echo "screen taken into $PICTURE"
    touch "$ready.done"
  fi
) &
taker=$!
BORVANT_SCREENSHOT_READY="Z:$ready" wine "$PROGRAM"
status=$?
wait "$taker"
rm -f "$ready" "$ready.done"
wineserver -k
exit $status
INNER
)
xvfb-run -a -s "-screen 0 ${size}x24" bash -c "$inner"
