#!/usr/bin/env bash
# Plays a 1080p camera movie through OrvaControl.exe's decoding server from a
# client process and prints frames per second for RGB full size, RGB half
# size and v210, beside the movie reader's own rate in the client's process,
# and what one handshake costs; then the processor time both processes use
# over an idle period (IDLE seconds, 60 unless set; 0 leaves it out).
# usage: [IDLE=S] blockbench.sh BUILD_DIR [MOVIE [FRAMES]]   (BUILD_DIR: a win64 build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: blockbench.sh BUILD_DIR [MOVIE [FRAMES]]}" && pwd)
movie=${2:-$root/build/testdata/movie/camera1080.mov}
frames=${3:-150}
[ -f "$movie" ] || bash "$root/tools/make-testdata.sh" "$root/build/testdata"
win() { echo "Z:$1" | sed 's|/|\\|g'; }
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
"$root/tools/wine-bench.sh" "$build" "$root/tools/wine-run" "$build/tools/blockclient/blockbench.exe" \
  "$(win "$build/control/OrvaControl.exe")" "$(win "$movie")" "$frames" "${IDLE:-60}" "$(win "$marker")" |
  grep -v ':fixme:' &
bench=$!

# The wine process of this build's OrvaControl.exe (its prefix is this
# build's), and its processor time (user + system, clock ticks) as Linux
# counts it.
control_pid() {
  local prefix="WINEPREFIX=$build/wineprefix" p arg0
  for p in /proc/[0-9]*; do
    arg0=
    IFS= read -r -d '' arg0 2>/dev/null <"$p/cmdline" || true
    [[ "$arg0" == *OrvaControl.exe ]] || continue
    grep -qazx "$prefix" "$p/environ" 2>/dev/null || continue
    echo "${p#/proc/}"
    return
  done
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || true; }

# The period's last reading is taken at most 0.1 s before its end: the
# program is stopped right after.
pid= before= last= ended=
while kill -0 "$bench" 2>/dev/null; do
  if [ -z "$pid" ] && grep -q '^start' "$marker"; then
    pid=$(control_pid)
    [ -n "$pid" ] && before=$(ticks "$pid")
  fi
  if [ -n "$pid" ] && [ -z "$ended" ]; then
    if grep -q '^end' "$marker"; then ended=1; else now=$(ticks "$pid"); [ -n "$now" ] && last=$now; fi
  fi
  sleep 0.1
done
wait "$bench"
if [ -n "$before" ] && [ -n "$last" ]; then
  printf '  control program, as Linux counts it: %d ms\n' $(( (last - before) * 1000 / $(getconf CLK_TCK) ))
fi
