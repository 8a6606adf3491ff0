#!/usr/bin/env bash
# The road of a Real-Time file end to end under the wine bench: a copy of a
# sample camera movie in a fresh folder, the control program started, and the
# host harness's realtime command: it opens the copy with Real-Time files on
# (the plug-in writes the placeholder and asks), plays the original until the
# control program has committed the Real-Time file, then plays frames from it
# beside the original's, writes them as PNG files and prints rate and PSNR.
#   tools/harness/realtime-sample.sh [BUILD-FOLDER] [MOVIE] [PNG-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
movie=${2:-$root/build/testdata/movie/dslr1080.mov}
pngs=${3:-$build/realtime-frames}
[ -f "$movie" ] || bash "$root/tools/make-testdata.sh" "$root/build/testdata"
mkdir -p "$pngs"
winpath() { echo "Z:$1" | tr / '\\'; }

run() {
  work=$(mktemp -d)
  cp "$movie" "$work/"
  "$ORVA_WINE" "$build/control/OrvaControl.exe" &
  control=$!
  trap 'kill "$control" 2>/dev/null; wait "$control" 2>/dev/null || true; rm -rf "$work"' EXIT
  # Through a file: wine's system processes may keep a pipe open.
  "$root/tools/wine-run" "$build/tools/harness/OrvaHostHarness.exe" "$(winpath "$build/plugin/OrvaVegas90-64.dll")" realtime \
    "$(winpath "$work/$(basename "$movie")")" --size 2 --frames 10 --scales 1,0.5 --limit 600 --png "$(winpath "$pngs")" 2>&1 |
    grep -v ':fixme:'
}

if [ -z "${ORVA_BENCH:-}" ]; then
  exec "$root/tools/wine-bench.sh" "$build" "$0" "$build" "$movie" "$pngs"
fi
run
echo "Real-Time frames written to $pngs"
