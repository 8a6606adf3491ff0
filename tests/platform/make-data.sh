#!/usr/bin/env bash
# Sample camera movies for the movie toolbox and the movie readers, made with
# Debian's ffmpeg and libx264 from synthetic sources, with what the tests
# compare against: FFmpeg's own decode of each (raw pictures in the stream's
# own layout, and 16-bit PCM) and its packet list. Skips what exists.
set -euo pipefail
out=${1:?usage: make-data.sh FOLDER}/movie
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# name, then the arguments that make it.
make() {
  local name=$1
  shift
  [ -s "$name" ] && return 0
  ff "$@" "$name.tmp.${name##*.}"
  mv "$name.tmp.${name##*.}" "$name"
}
# Reference decode, packet list and audio of one movie.
reference() {
  local name=$1 base=${1%.*}
  if [ ! -s "$base.yuv" ] && ffprobe -v error -select_streams v -show_entries stream=codec_type -of csv=p=0 "$name" | grep -q video; then
    ff -i "$name" -map 0:v:0 -f rawvideo "$base.yuv.tmp" && mv "$base.yuv.tmp" "$base.yuv"
    ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 "$name" > "$base.pixfmt"
  fi
  if [ ! -s "$base.packets" ]; then
    ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts,duration,size,pos,flags \
      -of csv=p=0 "$name" > "$base.packets.tmp" && mv "$base.packets.tmp" "$base.packets"
  fi
  if [ ! -e "$base.pcm" ] && ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 "$name" | grep -q audio; then
    ff -i "$name" -map 0:a:0 -f s16le "$base.pcm.tmp" && mv "$base.pcm.tmp" "$base.pcm"
  fi
}

src() {  # size rate seconds
  echo "-f lavfi -i testsrc2=size=$1:rate=$2:duration=$3"
}
tone() {  # channels seconds
  echo "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=$2 -ac $1"
}
x264() {  # gop bframes
  echo "-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=$1:min-keyint=$1:scenecut=0:bframes=$2:open-gop=0"
}

# The typical DSLR movie: 1080p 29.97, GOP 15, no B-frames, 'sowt' stereo.
make dslr1080.mov $(src 1920x1080 30000/1001 1) $(tone 2 1) $(x264 15 0) -c:a pcm_s16le
make hd720p5994.mov $(src 1280x720 60000/1001 0.5) $(tone 2 0.5) $(x264 12 0) -c:a pcm_s16le
make r23976.mov $(src 320x240 24000/1001 1) $(x264 12 0) -an
make r24.mov $(src 320x240 24 1) $(x264 12 0) -an
make r25.mov $(src 320x240 25 1) $(x264 12 0) -an
make short.mov $(src 320x240 25 0.32) $(x264 15 0) -an  # 8 frames: shorter than its group
make longgop.mov $(src 320x240 25 2.8) $(x264 90 0) -an  # no second sync sample in 60
make allintra.mov $(src 320x240 30000/1001 0.5) $(x264 1 0) -an
make gop30.mov $(src 320x240 30000/1001 2.2) $(x264 30 0) -an
make bframes.mov $(src 320x240 30000/1001 1.6) $(x264 12 2) -an
make twos.mov $(src 320x240 25 1) $(tone 2 1) $(x264 12 0) -c:a pcm_s16be
make mono.mov $(src 320x240 25 1) $(tone 1 1) $(x264 12 0) -c:a pcm_s16le
make mpeg4.mov $(src 320x240 25 1) -c:v mpeg4 -g 12 -bf 0 -q:v 3 -an
make mjpeg.mov $(src 320x240 25 0.5) -c:v mjpeg -pix_fmt yuvj422p -q:v 3 -an
make h264_422_10.mov $(src 320x240 25 0.5) -c:v libx264 -preset veryfast -pix_fmt yuv422p10le -x264-params keyint=12:min-keyint=12:scenecut=0:bframes=0 -an
make iso.mp4 $(src 320x240 25 1) $(x264 12 0) -an
make audioonly.mov $(tone 2 1) -c:a pcm_s16le
# Sound the reader cannot use: 24-bit samples, and 16-bit with 6-byte frames.
make sound24.mov $(src 320x240 25 0.5) $(tone 2 0.5) $(x264 12 0) -c:a pcm_s24le
make sound3ch.mov $(src 320x240 25 0.5) $(tone 3 0.5) $(x264 12 0) -c:a pcm_s16le
# 1080p movie of ten seconds for the benchmark, with moving grain so that it
# carries a camera's bit rate (about 40 Mbit/s) rather than a test card's.
make camera1080.mov $(src 1920x1080 30000/1001 10) -vf noise=alls=12:allf=t $(x264 15 0) -b:v 40M -maxrate 48M -bufsize 40M -an

for m in dslr1080.mov hd720p5994.mov r23976.mov r24.mov r25.mov allintra.mov gop30.mov \
         bframes.mov short.mov twos.mov mono.mov mpeg4.mov mjpeg.mov h264_422_10.mov iso.mp4; do
  reference "$m"
done

# Damaged and foreign files.
if [ ! -s cut.mov ]; then  # movie header first, the last quarter of the media cut off
  ff $(src 320x240 25 1) $(x264 12 0) -an -movflags +faststart full-faststart.tmp.mov
  head -c $(( $(stat -c %s full-faststart.tmp.mov) * 3 / 4 )) full-faststart.tmp.mov > cut.mov
  rm -f full-faststart.tmp.mov
fi
[ -s headless.mov ] || head -c 20000 r25.mov > headless.mov  # movie header lost
[ -s notamovie.mov ] || printf 'This is a text file, not a movie.\n%.0s' $(seq 40) > notamovie.mov
