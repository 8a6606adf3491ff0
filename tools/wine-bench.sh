#!/usr/bin/env bash
# The wine test bench: runs a command with a private WINEPREFIX under the
# given build folder and an X display of its own, and always stops what it
# started (Xvfb and the prefix's wineserver), also when the command fails.
#   tools/wine-bench.sh BUILD_DIR COMMAND [ARGS...]
set -euo pipefail
build=$(cd "$1" && pwd); shift

wine=${ORVA_WINE:-}
for w in "$wine" /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  [ -n "$w" ] && [ -x "$w" ] && { wine=$w; break; }
done
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export ORVA_BENCH=1 ORVA_WINE="$wine"
export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts in a fresh prefix.
# No sound drivers: message boxes would wait on the missing audio device.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winealsa.drv,winepulse.drv,wineoss.drv=d"

xvfb_pid=
cleanup() {
  local rc=$?
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# An X server on a free display: Xvfb picks the number and tells it back.
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$fifo" || { echo "wine-bench: Xvfb did not start" >&2; rm -f "$fifo"; exit 1; }
rm -f "$fifo"
export DISPLAY=":$display"

# The prefix is initialised once per build folder; the stamp is written last
# and names the recipe, so a changed recipe makes a new prefix.
stamp="$WINEPREFIX/.orva-ready-3"
if [ ! -f "$stamp" ]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  # Xvfb has no window manager: unmanaged windows close at once instead of
  # waiting two seconds for a manager to withdraw them.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # A program that faults ends at once with wine's backtrace, instead of
  # waiting on a crash dialog that nobody answers.
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  "$wineserver" -w
  touch "$stamp"
fi

set +e
"$@"
rc=$?
set -e
exit $rc
