#!/usr/bin/env bash
# AVC-Intra streams for the frame decoder's tests, made by x264 through
# Debian's ffmpeg (AVC-Intra 50 and 100 at 1080 and 720 lines, three frames
# of a moving, noisy picture each), and the reference planes: ffmpeg's own
# decode of the same streams to raw 10-bit planar YUV, with the deblocking
# filter left out as the adapter leaves it out for the Intra profiles.
# Skips what exists.
set -euo pipefail
out=${1:?usage: make-data.sh FOLDER}/decoder
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# name, class, size, rate, pixel format
while read -r name class size rate pixfmt; do
  if [ ! -s "$name.h264" ]; then
    ff -f lavfi -i "testsrc2=size=$size:rate=$rate,noise=alls=8:allf=t" -frames:v 3 \
      -c:v libx264 -avcintra-class "$class" -pix_fmt "$pixfmt" -f h264 "$name.h264.tmp"
    mv "$name.h264.tmp" "$name.h264"
  fi
  if [ ! -s "$name.yuv" ]; then
    ff -skip_loop_filter all -i "$name.h264" -f rawvideo -pix_fmt "$pixfmt" "$name.yuv.tmp"
    mv "$name.yuv.tmp" "$name.yuv"
  fi
done <<'LIST'
ai50_1080 50 1440x1080 25 yuv420p10le
ai50_720 50 960x720 50 yuv420p10le
ai100_1080 100 1920x1080 25 yuv422p10le
ai100_720 100 1280x720 50 yuv422p10le
LIST
