#!/usr/bin/env bash
# DV frames made by an outside encoder for the frame decoder's tests: for each
# DV profile Debian's ffmpeg knows, two natural-looking pictures (a noisy
# zoom into the Mandelbrot set and the testsrc2 pattern) at the profile's
# coded size, encoded by ffmpeg's dvvideo encoder, decoded again by ffmpeg,
# and the source in the profile's own chroma layout and in 4:2:2, all as raw
# files. Then AVC-Intra streams made by x264 (AVC-Intra 50 and 100 at 1080
# and 720 lines, three frames of a moving, noisy picture each, and at 720
# lines of a plain one as well) and ffmpeg's
# decode of them to raw 10-bit planar YUV, with the deblocking filter left
# out as the adapter leaves it out for the Intra profiles.
# Skips what exists.
set -euo pipefail
out=${1:?usage: make-data.sh FOLDER}/decoder
mkdir -p "$out"
. "$(dirname "$0")/../support/avcintra-stream.sh"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

source_of() {
  case $1 in
    mandel) echo "-f lavfi -i mandelbrot=size=1920x1080:rate=25,noise=alls=6:allf=t" ;;
    pattern) echo "-f lavfi -i testsrc2=size=1920x1080:rate=25" ;;
  esac
}

# name, coded size, ffmpeg's pixel format for the profile, frame rate
while read -r name size format rate; do
  for picture in mandel pattern; do
    base=${picture}_${name}
    [ -s "$base.ff.yuv" ] && continue
    # shellcheck disable=SC2046
    ff $(source_of "$picture") -frames:v 1 -s "$size" -pix_fmt yuv422p -f rawvideo "$base.src422.yuv"
    ff -f rawvideo -pix_fmt yuv422p -s "$size" -r "$rate" -i "$base.src422.yuv" -pix_fmt "$format" -f rawvideo "$base.src.yuv"
    ff -f rawvideo -pix_fmt "$format" -s "$size" -r "$rate" -i "$base.src.yuv" -c:v dvvideo -f rawvideo "$base.dv"
    # The raw stream carries no timecode, which the DV reader says at error level.
    ffmpeg -nostdin -hide_banner -loglevel fatal -y -f dv -i "$base.dv" -pix_fmt "$format" -f rawvideo "$base.ff.yuv.tmp"
    mv "$base.ff.yuv.tmp" "$base.ff.yuv"
  done
done <<'PROFILES'
dv25ntsc 720x480 yuv411p 30000/1001
dvcpro25pal 720x576 yuv411p 25
dv25pal 720x576 yuv420p 25
dvcpro50ntsc 720x480 yuv422p 30000/1001
dvcpro50pal 720x576 yuv422p 25
hd1080i60 1280x1080 yuv422p 30000/1001
hd1080i50 1440x1080 yuv422p 25
hd720p60 960x720 yuv422p 60000/1001
hd720p50 960x720 yuv422p 50
PROFILES

# name, class, size, rate, pixel format, picture: "noisy" is testsrc2 with
# noise (every slice full of coefficients); "plain" is a slowly moving smooth
# pattern, the same on every machine, whose units carry little besides
# headers and short slices and decode several times faster (for the mutation
# test's thousands of units, whose fixed seeds then mean the same cases
# everywhere).
while read -r name class size rate pixfmt picture; do
  case $picture in
    noisy) source="testsrc2=size=$size:rate=$rate,noise=alls=8:allf=t" ;;
    plain) source="nullsrc=size=$size:rate=$rate,format=yuv444p,geq=lum='128+60*sin((X+2*Y)/90+N/5)':cb='128+40*sin((X-Y)/120-N/7)':cr='128+40*cos((2*X+Y)/150+N/9)'" ;;
  esac
  avcintra_stream "$name" "$class" "$size" "$rate" "$pixfmt" "$source" 3
done <<'LIST'
ai50_1080 50 1440x1080 25 yuv420p10le noisy
ai50_720 50 960x720 50 yuv420p10le noisy
ai100_1080 100 1920x1080 25 yuv422p10le noisy
ai100_720 100 1280x720 50 yuv422p10le noisy
ai50_720_plain 50 960x720 50 yuv420p10le plain
ai100_720_plain 100 1280x720 50 yuv422p10le plain
LIST
