#!/usr/bin/env bash
# Plays a sample camera movie end to end under the wine bench: starts the
# control program, lets the host harness open the movie through the
# plug-in, writes a few frames as PNG files and prints the timings, then the
# benchmark beside the movie reader's own rates.
#   tools/harness/play-sample.sh [BUILD-FOLDER] [MOVIE] [PNG-FOLDER] [BENCHMARK-MOVIE]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
movie=${2:-$root/build/testdata/movie/dslr1080.mov}
pngs=${3:-$build/sample-frames}
benchmovie=${4:-$root/build/testdata/movie/camera1080.mov}
[ -f "$benchmovie" ] || benchmovie=$movie
mkdir -p "$pngs"
winpath() {
  if [ -d "$1" ]; then echo "Z:$(cd "$1" && pwd)" | tr / '\\'
  else echo "Z:$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'; fi
}

run() {
  "$ORVA_WINE" "$build/control/OrvaControl.exe" &
  control=$!
  trap 'kill "$control" 2>/dev/null; wait "$control" 2>/dev/null || true' EXIT
  # The plug-in opens movies only once the control program's window exists.
  sleep 6
  local harness="$build/tools/harness/OrvaHostHarness.exe" plugin
  plugin=$(winpath "$build/plugin/OrvaVegas90-64.dll")
  "$root/tools/wine-run" "$harness" "$plugin" play "$(winpath "$movie")" --frames 5 --scales 1,0.5,0.25 \
    --png "$(winpath "$pngs")" --audio 2>&1 | grep -v ':fixme:'
  # The ratio of the plug-in's rate to the reader's beside each pair.
  "$root/tools/wine-run" "$harness" "$plugin" bench "$(winpath "$benchmovie")" --frames 60 2>&1 | grep -v ':fixme:' |
    awk '/plug-in +reader/ { print $0 "     ratio"; next }
         /fps +[0-9.]+ fps/ { p = $(NF-3); r = $(NF-1); ratio = (r > 0) ? p / r : 0; printf "%s %9.2f\n", $0, ratio; next }
         { print }'
}

if [ -z "${ORVA_BENCH:-}" ]; then
  exec "$root/tools/wine-bench.sh" "$build" "$0" "$build" "$movie" "$pngs" "$benchmovie"
fi
run
echo "frames written to $pngs"
