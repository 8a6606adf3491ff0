#!/usr/bin/env bash
# The outside-check tool `dvbench decode` on DV streams that ffmpeg makes: its
# planar 4:2:2 frames at the coded size and its RGB frames at the display size
# are held against ffmpeg's own decode of the same stream, frame for frame.
#   dvbench-decode.sh DVBENCH
set -uo pipefail
dvbench=${1:?usage: dvbench-decode.sh DVBENCH}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
frames=4

# The lowest per-frame PSNR (all planes) of A against B, raw frames of a size and pixel format.
psnr() {  # A B WIDTHxHEIGHT PIXFMT
  ffmpeg -nostdin -hide_banner -f rawvideo -pix_fmt "$4" -s "$3" -i "$1" -f rawvideo -pix_fmt "$4" -s "$3" -i "$2" \
    -lavfi "psnr=stats_file=$work/psnr.log" -f null - >/dev/null 2>&1 || { echo 0; return; }
  awk '{for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) { split($i, v, ":"); print (v[2] == "inf" ? 99 : v[2]) }}' \
    "$work/psnr.log" | sort -g | head -1
}

# FormatIndex, coded size, display size, ffmpeg's pixel format and rate for the stream,
# lowest PSNR of the planar frames and of the RGB frames against ffmpeg's. The
# RGB floor is lower: our RGB rows sharpen and widen by their own rules, where
# ffmpeg's swscale does neither (about 31 to 35 dB apart); a picture put in the
# wrong place, scrambled or in the wrong colours falls far below it.
while read -r f coded display pixfmt rate yuvfloor rgbfloor; do
  echo "== FormatIndex $f: $coded coded, $display shown"
  dv="$work/in.dv"
  ffmpeg -nostdin -v error -y -f lavfi -i "mandelbrot=size=$coded:rate=$rate" -frames:v "$frames" \
    -pix_fmt "$pixfmt" -c:v dvvideo -f dv "$dv" || { fail "ffmpeg made no DV stream"; continue; }
  ffmpeg -nostdin -v error -y -i "$dv" -f rawvideo -pix_fmt yuv422p "$work/theirs.yuv"
  ffmpeg -nostdin -v error -y -i "$dv" -vf "scale=$display:flags=bicubic" -f rawvideo -pix_fmt bgr24 "$work/theirs.rgb"

  "$dvbench" decode "$f" "$dv" "$work/ours.yuv" || fail "FormatIndex $f: decode to 4:2:2 failed"
  "$dvbench" decode "$f" "$dv" "$work/ours.rgb" --rgb24 || fail "FormatIndex $f: decode to RGB failed"
  for kind in yuv rgb; do
    size=$(stat -c %s "$work/ours.$kind" 2>/dev/null || echo 0)
    want=$(stat -c %s "$work/theirs.$kind")
    [ "$size" -eq "$want" ] || fail "FormatIndex $f: $kind output has $size bytes, ffmpeg's $want ($frames frames)"
  done
  yuv=$(psnr "$work/ours.yuv" "$work/theirs.yuv" "$coded" yuv422p)
  rgb=$(psnr "$work/ours.rgb" "$work/theirs.rgb" "$display" bgr24)
  echo "  lowest frame PSNR against ffmpeg's decode: planar $yuv dB (floor $yuvfloor), RGB $rgb dB (floor $rgbfloor)"
  awk -v a="$yuv" -v b="$yuvfloor" 'BEGIN { exit !(a >= b) }' || fail "FormatIndex $f: planar frames $yuv dB"
  awk -v a="$rgb" -v b="$rgbfloor" 'BEGIN { exit !(a >= b) }' || fail "FormatIndex $f: RGB frames $rgb dB"
done <<'CASES'
1 1280x1080 1920x1080 yuv422p 30000/1001 40 30
2 960x720 1280x720 yuv422p 60000/1001 40 30
10 720x480 720x480 yuv411p 30000/1001 40 30
7 720x576 720x576 yuv422p 25 40 30
CASES

[ "$failures" -eq 0 ] && echo "dvbench decode agrees with ffmpeg's decode"
exit $((failures > 0))
