#!/usr/bin/env bash
# Pictures for the DV encoder's tests, made with Debian's ffmpeg: frames of a
# small camera-like H.264 movie and synthetic edge pictures (flat black and
# white, full-range ramps, saturated bars, fine noise), one planar 4:2:2 frame
# each at every coded size, plus a display-width frame for the HD stretch.
# Skips what exists.
set -euo pipefail
out=${1:?usage: make-data.sh FOLDER}/encoder
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

if [ ! -s camera.mov ]; then
  ff -f lavfi -i "mandelbrot=size=1920x1080:rate=25,noise=alls=6:allf=t" -frames:v 6 \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p camera.mov.tmp.mov
  mv camera.mov.tmp.mov camera.mov
fi

# picture name, then the ffmpeg input that makes it at 1920x1080
source_of() {
  case $1 in
    camera0) echo "-i camera.mov -vf select=eq(n\,0)" ;;
    camera5) echo "-i camera.mov -vf select=eq(n\,5)" ;;
    black) echo "-f lavfi -i color=c=black:size=1920x1080" ;;
    white) echo "-f lavfi -i color=c=white:size=1920x1080" ;;
    ramp) echo "-f lavfi -i gradients=size=1920x1080:c0=black:c1=white:x0=0:y0=0:x1=1919:y1=0:type=linear -vf scale=in_range=full:out_range=full" ;;
    bars) echo "-f lavfi -i smptehdbars=size=1920x1080" ;;
    noise) echo "-f lavfi -i color=c=gray:size=1920x1080 -vf noise=alls=60:allf=u" ;;
    pattern) echo "-f lavfi -i testsrc2=size=1920x1080" ;;
  esac
}

for picture in camera0 camera5 black white ramp bars noise pattern; do
  for size in 1920x1080 1280x1080 1440x1080 1280x720 960x720 720x480 720x576; do
    name=${picture}_${size}.yuv
    [ -s "$name" ] && continue
    # shellcheck disable=SC2046
    ff $(source_of "$picture") -frames:v 1 -s "$size" -pix_fmt yuv422p -f rawvideo "$name.tmp"
    mv "$name.tmp" "$name"
  done
done
