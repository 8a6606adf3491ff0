# AVC-Intra test streams, sourced by the areas' data generators (which set
# -euo pipefail and cd into their output folder first).
#   avcintra_stream NAME CLASS SIZE RATE PIXFMT LAVFI-SOURCE FRAMES
# makes NAME.h264 (x264's AVC-Intra of CLASS from the lavfi source) and
# NAME.yuv (ffmpeg's decode of it as planar YUV with the deblocking filter
# left out, as the decoder leaves it out for the Intra profiles), each
# written under a temporary name first and skipped when it exists.
avcintra_stream() {
  local name=$1 class=$2 pixfmt=$5 source=$6 frames=$7
  if [ ! -s "$name.h264" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$source" -frames:v "$frames" \
      -c:v libx264 -avcintra-class "$class" -pix_fmt "$pixfmt" -f h264 "$name.h264.tmp"
    mv "$name.h264.tmp" "$name.h264"
  fi
  if [ ! -s "$name.yuv" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -skip_loop_filter all -i "$name.h264" -f rawvideo \
      -pix_fmt "$pixfmt" "$name.yuv.tmp"
    mv "$name.yuv.tmp" "$name.yuv"
  fi
}
