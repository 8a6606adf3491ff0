#!/usr/bin/env bash
# Real-Time files as the running control program makes them, read by outside
# tools: for each Real-Time frame size, a copy of a sample camera movie is
# opened in the host harness with the real plug-in and OrvaControl.exe; once
# the file is committed, ffprobe must see one OP-Atom MXF file with a dvvideo
# stream of the format's size, rate, field order and frame count, ffmpeg must
# decode every frame without an error, its frame 0 must be the movie's frame
# 0 the right way up (the luma of ffmpeg's decode against the movie's, scaled
# to the coded size, far closer than against the movie's turned over), and
# mediainfo must name the operational pattern and the DV format.
#   realtime-outside.sh BUILD-FOLDER MOVIE   (inside the wine bench)
set -uo pipefail
build=${1:?usage: realtime-outside.sh BUILD-FOLDER MOVIE}
movie=${2:?usage: realtime-outside.sh BUILD-FOLDER MOVIE}
[ -n "${ORVA_BENCH:-}" ] || { echo "run inside tools/wine-bench.sh" >&2; exit 125; }
root=$(cd "$(dirname "$0")/../.." && pwd)
winpath() { echo "Z:$1" | tr / '\\'; }
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$movie")
work=$(mktemp -d)
control=
cleanup() {
  [ -n "$control" ] && kill "$control" 2>/dev/null && wait "$control" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Luma PSNR (dB) of the Real-Time file's frame 0 against the movie's frame 0
# scaled to WxH; a fourth argument turns the movie's picture over.
luma_psnr() {  # MXF MOVIE WxH [vflip]
  local turn=${4:+,vflip}
  ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi \
    "[0:v]format=gray,setsar=1[a];[1:v]scale=${3/x/:},format=gray,setsar=1$turn[b];[a][b]psnr" \
    -frames:v 1 -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.]*\).*/\1/p' | tail -1
}

# What the control program was doing when the road failed: its output, and
# where each of its threads stood if it still runs.
control_report() {
  if kill -0 "$control" 2>/dev/null; then
    local pid
    pid=$("$ORVA_WINE" winedbg --command "info process" 2>/dev/null | tr -d '\r' | grep -F "'OrvaControl.exe'" | awk '{ print $1; exit }')
    echo "  the control program still runs (process ${pid:-?}); its threads:"
    [ -n "$pid" ] && printf 'attach 0x%s\nbt all\ndetach\nquit\n' "$pid" | timeout 60 "$ORVA_WINE" winedbg 2>&1 |
      tr -d '\r' | awk '/^Backtracing for thread/ { mine = index($0, "OrvaControl.exe") > 0 } mine' | sed 's/^/    /'
  else
    echo "  the control program has ended"
  fi
  echo "  its output:"
  sed 's/^/    /' "$folder/control.out"
}

# size, coded width x height, field order, DV profile as mediainfo names it
# (none for 525-line DVCPRO, whose 4:1:1 frames look like consumer DV)
while read -r size dims order profile; do
  echo "== Real-Time frame size $size: $dims $order"
  folder="$work/size$size"
  mkdir -p "$folder"
  cp "$movie" "$folder/take.mov"
  # Its output (wine's backtrace, should it fault) is shown when the road fails.
  "$ORVA_WINE" "$build/control/OrvaControl.exe" >"$folder/control.out" 2>&1 &
  control=$!
  # Through a file: wine's system processes may keep a pipe open.
  "$root/tools/wine-run" "$build/tools/harness/OrvaHostHarness.exe" "$(winpath "$build/plugin/OrvaVegas90-64.dll")" realtime \
    "$(winpath "$folder/take.mov")" --size "$size" --frames 2 --limit 300 2>&1 | grep -v ':fixme:' | tr -d '\r'
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then
    fail "size $size: the harness's Real-Time road failed"
    control_report
  fi
  kill "$control" 2>/dev/null; wait "$control" 2>/dev/null; control=
  mxf="$folder/ORVA/take.mxf"
  if [ ! -f "$mxf" ]; then fail "size $size: no Real-Time file"; continue; fi
  got=$(ffprobe -v error -count_frames -select_streams v:0 \
          -show_entries format=format_name:stream=codec_name,width,height,r_frame_rate,field_order,nb_read_frames \
          -of default=nw=1 "$mxf")
  echo "$got" | sed 's/^/  ffprobe: /'
  want_rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$movie")
  for line in format_name=mxf codec_name=dvvideo "width=${dims%x*}" "height=${dims#*x}" "r_frame_rate=$want_rate" \
              "field_order=$order" "nb_read_frames=$frames"; do
    grep -qx "$line" <<<"$got" || fail "size $size: ffprobe does not report $line"
  done
  pattern=$(ffprobe -v error -show_entries format_tags=operational_pattern_ul -of csv=p=0 "$mxf")
  [ "$pattern" = "060e2b34.04010102.0d010201.10020000" ] || fail "size $size: operational pattern $pattern is not OP-Atom"
  errors=$(ffmpeg -nostdin -v error -i "$mxf" -f null - 2>&1)
  [ -z "$errors" ] || fail "size $size: ffmpeg's decode reports: $errors"
  upright=$(luma_psnr "$mxf" "$movie" "$dims")
  flipped=$(luma_psnr "$mxf" "$movie" "$dims" vflip)
  echo "  frame 0 against the movie's: ${upright:-?} dB, turned over ${flipped:-?} dB"
  awk -v u="${upright:-0}" -v f="${flipped:-0}" 'BEGIN { exit !(u >= 30 && u >= f + 8) }' ||
    fail "size $size: ffmpeg's frame 0 is not the movie's the right way up (${upright:-?} dB, turned over ${flipped:-?} dB)"
  info=$(mediainfo --Inform='General;%Format%|%Format_Profile%' "$mxf"
         mediainfo --Inform='Video;%Format%|%Format_Commercial_IfAny%' "$mxf")
  echo "$info" | sed 's/^/  mediainfo: /'
  grep -q '^MXF|OP-Atom' <<<"$info" || fail "size $size: mediainfo does not see OP-Atom MXF"
  grep -qx "DV|$profile" <<<"$info" || fail "size $size: mediainfo does not see DV ($profile)"
done <<'CASES'
1 1280x1080 tt DVCPRO HD
2 960x720 progressive DVCPRO HD
4 720x480 bb
CASES

[ "$failures" -eq 0 ] && echo "all Real-Time files read by ffprobe, ffmpeg and mediainfo"
exit $((failures > 0))
