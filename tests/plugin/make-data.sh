#!/usr/bin/env bash
# AVC-Intra streams for the plug-in's tests of AVC-Intra Real-Time files:
# x264's AVC-Intra 100 at 1080/25p and AVC-Intra 50 at 720/50p, six frames
# each of a moving, noisy picture, and ffmpeg's decode of them to raw 10-bit
# planar YUV with the deblocking filter left out, as the decoder leaves it
# out for the Intra profiles. Skips what exists.
set -euo pipefail
out=${1:?usage: make-data.sh FOLDER}/plugin
mkdir -p "$out"
. "$(dirname "$0")/../support/avcintra-stream.sh"
cd "$out"

# name, class, size, rate, pixel format
while read -r name class size rate pixfmt; do
  avcintra_stream "$name" "$class" "$size" "$rate" "$pixfmt" "testsrc2=size=$size:rate=$rate,noise=alls=8:allf=t" 6
done <<'LIST'
rt_ai100_1080 100 1920x1080 25 yuv422p10le
rt_ai50_720 50 960x720 50 yuv420p10le
LIST
