#!/usr/bin/env bash
# Plays a 1080p camera movie through OrvaControl.exe's decoding server from a
# client process and prints frames per second for RGB full size, RGB half
# size and v210, beside the movie reader's own rate in the client's process,
# and what one handshake costs.
# usage: blockbench.sh BUILD_DIR [MOVIE [FRAMES]]   (BUILD_DIR: a win64 build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: blockbench.sh BUILD_DIR [MOVIE [FRAMES]]}" && pwd)
movie=${2:-$root/build/testdata/movie/camera1080.mov}
frames=${3:-150}
[ -f "$movie" ] || bash "$root/tools/make-testdata.sh" "$root/build/testdata"
win() { echo "Z:$1" | sed 's|/|\\|g'; }
"$root/tools/wine-bench.sh" "$build" "$root/tools/wine-run" "$build/tools/blockclient/blockbench.exe" \
  "$(win "$build/control/OrvaControl.exe")" "$(win "$movie")" "$frames"
