#!/usr/bin/env bash
# AVC-Intra streams for the plug-in's tests of AVC-Intra Real-Time files:
# x264's AVC-Intra 100 at 1080/25p and AVC-Intra 50 at 720/50p, six frames
# each of a moving, noisy picture, and ffmpeg's decode of them to raw 10-bit
# planar YUV with the deblocking filter left out, as the decoder leaves it
# out for the Intra profiles. Skips what exists.
set -euo pipefail
out=${1:?usage: make-data.sh FOLDER}/plugin
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# name, class, size, rate, pixel format
while read -r name class size rate pixfmt; do
  if [ ! -s "$name.h264" ]; then
    ff -f lavfi -i "testsrc2=size=$size:rate=$rate,noise=alls=8:allf=t" -frames:v 6 \
      -c:v libx264 -avcintra-class "$class" -pix_fmt "$pixfmt" -f h264 "$name.h264.tmp"
    mv "$name.h264.tmp" "$name.h264"
  fi
  if [ ! -s "$name.yuv" ]; then
    ff -skip_loop_filter all -i "$name.h264" -f rawvideo -pix_fmt "$pixfmt" "$name.yuv.tmp"
    mv "$name.yuv.tmp" "$name.yuv"
  fi
done <<'LIST'
rt_ai100_1080 100 1920x1080 25 yuv422p10le
rt_ai50_720 50 960x720 50 yuv420p10le
LIST
