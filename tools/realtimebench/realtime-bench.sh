#!/usr/bin/env bash
# Making the Real-Time file of a 10-second 1080p 29.97 camera movie: the
# control program (under wine, at each ProxyFrameSize: DVCPRO HD 1080, 720,
# DV25) beside Debian's ffmpeg doing the nearest same job (decode, scale,
# encode dvvideo, write OP-Atom MXF), as frames per second and as a multiple
# of real time.
# usage: realtime-bench.sh BUILD_DIR [MOVIE]   (BUILD_DIR: a win64 build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: realtime-bench.sh BUILD_DIR [MOVIE]}" && pwd)
movie=${2:-$root/build/testdata/movie/camera1080.mov}
[ -f "$movie" ] || bash "$root/tools/make-testdata.sh" "$root/build/testdata"
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$movie")
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$movie")
seconds=$(python3 -c "print($frames / ($rate))")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The control program logs where each file's time went; only the lines of
# this run are shown.
log="$build/wineprefix/drive_c/OrvaControl.log"
logStart=$( { [ -f "$log" ] && wc -c <"$log"; } || echo 0)

declare -A ours
while read -r _ size bytes _ making _; do
  ours[${size%:}]=$making
done < <("$root/tools/wine-bench.sh" "$build" "$root/tools/wine-run" "$build/tools/realtimebench/realtimebench.exe" \
           "Z:$build/control/OrvaControl.exe" "Z:$movie" "Z:$work" 1,2,4 | tr -d '\r' | grep '^size')

ffmpeg_time() {  # scale pixel-format
  ffmpeg -nostdin -hide_banner -benchmark -i "$movie" -map 0:v:0 -vf "scale=$1" -c:v dvvideo -pix_fmt "$2" \
    -f mxf_opatom -y "$work/ffmpeg.mxf" 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1
}

echo "movie: $movie ($frames frames, $seconds s)"
printf '%-22s %28s %28s\n' "Real-Time format" "OrvaControl" "ffmpeg"
row() {  # name size scale pixel-format
  local theirs mine
  theirs=$(ffmpeg_time "$3" "$4")
  mine=${ours[$2]:-}
  python3 - "$1" "$frames" "$seconds" "$mine" "$theirs" <<'PY'
import sys
name, frames, seconds, mine, theirs = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
def cell(t):
    if not t:
        return "not made"
    t = float(t)
    return "%6.1f fps %5.2f x real time" % (frames / t, seconds / t)
print("%-22s %28s %28s" % (name, cell(mine), cell(theirs)))
PY
}
row "DVCPRO HD 1080 (size 1)" 1 1280:1080 yuv422p
row "DVCPRO HD 720 (size 2)" 2 960:720 yuv422p
row "DV25 480 (size 4)" 4 720:480 yuv411p

echo
echo "OrvaControl's stages (its log, one line a file in the order above):"
if [ -f "$log" ]; then
  tail -c +$((logStart + 1)) "$log" | tr -d '\r' | grep -o '[0-9]* frames in .*' | sed 's/^/  /' || echo "  (none logged)"
else
  echo "  (no log)"
fi
