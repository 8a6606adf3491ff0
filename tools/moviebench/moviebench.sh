#!/usr/bin/env bash
# Sequential decoding of a 1080p camera movie: Orva's movie reader (every
# frame through OrvaQT::GetFrame, under wine) beside the native ffmpeg
# decoding the same movie single-threaded and with all threads.
# usage: moviebench.sh BUILD_DIR [MOVIE]   (BUILD_DIR: a win64 build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: moviebench.sh BUILD_DIR [MOVIE]}" && pwd)
movie=${2:-$root/build/testdata/movie/camera1080.mov}
[ -f "$movie" ] || bash "$root/tools/make-testdata.sh" "$root/build/testdata"
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$movie")

ffmpeg_fps() {  # threads
  local best=0
  for run in 1 2 3; do
    local t
    t=$(ffmpeg -nostdin -hide_banner -benchmark -threads "$1" -i "$movie" -map 0:v:0 -f null - 2>&1 |
        sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1)
    best=$(python3 -c "print(max($best, $frames / $t))")
  done
  printf '%.1f' "$best"
}

echo "movie: $movie ($frames frames)"
printf 'ffmpeg, 1 thread:      %s fps\n' "$(ffmpeg_fps 1)"
printf 'ffmpeg, all threads:   %s fps\n' "$(ffmpeg_fps 0)"
"$root/tools/wine-bench.sh" "$build" "$root/tools/wine-run" "$build/tools/moviebench/moviebench.exe" "Z:$movie"
