#!/usr/bin/env bash
# The plug-in's own test data. AVC-Intra streams for the tests of AVC-Intra
# Real-Time files: x264's AVC-Intra 100 at 1080/25p and AVC-Intra 50 at
# 720/50p, six frames each of a moving, noisy picture, and ffmpeg's decode
# of them to raw 10-bit planar YUV with the deblocking filter left out, as
# the decoder leaves it out for the Intra profiles. Movies for the sound
# tests (below). Skips what exists.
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

# Sound whose every sample is its own index: sample frame f of a movie with
# n channels holds f * n + c in channel c, as a 16-bit word. Stereo, mono
# and four channels, in both byte orders ('sowt' and 'twos'), 16 kHz for one
# second (fewer than 65,536 samples, so no value comes twice), beside a
# small picture of the same length, so that the sound tests compute every
# sample they expect.
index_sound_movie() {  # channels codec four-character-code
  local channels=$1 codec=$2 name=indexsound_$1ch_$3.mov
  [ -s "$name" ] && return 0
  python3 -c 'import struct, sys
n = int(sys.argv[1]) * 16000
sys.stdout.buffer.write(struct.pack("<%dH" % n, *range(n)))' "$channels" > "$name.raw"
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 \
    -f s16le -ar 16000 -ac "$channels" -i "$name.raw" -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=12:min-keyint=12:scenecut=0:bframes=0 \
    -c:a "$codec" "$name.tmp.mov"
  rm -f "$name.raw"
  mv "$name.tmp.mov" "$name"
}
for channels in 1 2 4; do
  index_sound_movie "$channels" pcm_s16le sowt
  index_sound_movie "$channels" pcm_s16be twos
done
