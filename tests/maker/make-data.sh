#!/usr/bin/env bash
# Short camera movies of the sizes and rates the Real-Time maker chooses its
# formats by, made with Debian's ffmpeg and libx264. Skips what exists.
set -euo pipefail
out=${1:?usage: make-data.sh FOLDER}/maker
mkdir -p "$out"
cd "$out"
make() {  # name size rate [seconds]
  [ -s "$1" ] && return 0
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=$3:duration=${4:-0.5}" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=6:min-keyint=6:scenecut=0:bframes=0 -an \
    "$1.tmp.mov"
  mv "$1.tmp.mov" "$1"
}
make hd1440.mov 1440x1080 30000/1001
make hd1080p25.mov 1920x1080 25
make hd1080p2398.mov 1920x1080 24000/1001
make hd1080w1280.mov 1280x1080 30000/1001
make hd720p25.mov 1280x720 25
make sd480.mov 720x480 30000/1001
make sd576.mov 720x576 25
# Two frames four seconds apart: a rate below any the Real-Time file can name.
make lowrate.mov 1280x720 1/4 8
# Every source size of the format table at every rate the maker knows.
for size in 1920x1080 1440x1080 1280x720 720x480; do
  for rate in 30000/1001 25 24000/1001 60000/1001; do
    make "grid-$size-${rate%/*}.mov" "$size" "$rate" 0.25
  done
done
# A camera movie larger than the control program decodes: three frames of
# 3840 x 2160, the size of today's cameras.
if [ ! -s uhd2160.mov ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=3840x2160:rate=30000/1001:duration=0.1" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -x264-params keyint=1:scenecut=0:bframes=0 -an uhd2160.tmp.mov
  mv uhd2160.tmp.mov uhd2160.mov
fi
# A movie whose video media says it lasts 0: its reader counts no frames,
# though its samples are there (the duration in the first 'mdhd', version 0).
if [ ! -s noframes.mov ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=1" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=12:min-keyint=12:scenecut=0:bframes=0 -an \
    noframes.tmp.mov
  perl -0777 -e 'binmode STDIN; binmode STDOUT; local $_ = <STDIN>; my $at = index($_, "mdhd");
    die "no mdhd" if $at < 0 || substr($_, $at + 4, 1) ne "\0"; substr($_, $at + 20, 4) = "\0\0\0\0"; print;' \
    < noframes.tmp.mov > noframes.mov
  rm -f noframes.tmp.mov
fi
