#!/usr/bin/env bash
# Installs what Orva needs on a Debian 12 machine (run as root) and builds the
# static libavcodec/libavutil for both Windows targets into a cache folder
# outside the clone. Idempotent: quiet when everything is already there.
set -euo pipefail

ORVA_DEPS=${ORVA_DEPS:-/var/cache/orva-deps}
# Bump when the FFmpeg configuration below changes: a new folder is built.
FFMPEG_RECIPE=3

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine64 xvfb xauth nasm cmake make ninja-build googletest ffmpeg msitools
  dpkg-dev pkg-config python3
  mediainfo wixl gstreamer1.0-tools gstreamer1.0-plugins-good locales
)

log() { printf 'setup: %s\n' "$*" >&2; }

# Several builds may start at once (parallel work trees, CI beside a session):
# one installs and builds the dependencies while the others wait for it.
mkdir -p "$ORVA_DEPS"
exec 9>"$ORVA_DEPS/.setup.lock"
flock 9

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

enable_sources() {
  # apt's source command needs deb-src entries for the configured mirrors.
  local f out=/etc/apt/sources.list.d/orva-deb-src.sources
  [ -f "$out" ] && return 0
  if grep -rqsE '^\s*deb-src\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null ||
     grep -rqsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources 2>/dev/null; then
    return 0
  fi
  : >"$out.tmp"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb/ && !/(^|\n)Enabled: *no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$out.tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^\s*deb\s+(.*)$/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/orva-deb-src.list
  fi
  mv "$out.tmp" "$out"
  apt-get update -qq
}

# Wine takes a process's code page from the C library's locale, which must
# exist: the plug-in's path tests run under Russian (1251) and Japanese (932).
for l in ru_RU ja_JP; do
  locale -a 2>/dev/null | grep -qx "$l.utf8" || { log "making the $l.UTF-8 locale"; localedef -i "$l" -f UTF-8 "$l.UTF-8"; }
done

ffmpeg_version() { dpkg-query -W -f='${source:Version}' ffmpeg 2>/dev/null || true; }

build_ffmpeg() {
  local arch=$1 src=$2 dest=$3 host=$1-w64-mingw32
  local work; work=$(mktemp -d "$ORVA_DEPS/.build-$arch.XXXXXX")
  log "building libavcodec for $host (a few minutes)"
  (
    cd "$work"
    "$src/configure" --prefix="$work/out" \
      --enable-cross-compile --target-os=mingw32 --arch="$arch" \
      --cross-prefix="$host-" --cc="$host-gcc-posix" --cxx="$host-g++-posix" \
      --pkg-config=false --disable-autodetect \
      --enable-static --disable-shared --disable-programs --disable-doc \
      --disable-avdevice --disable-avformat --disable-swscale --disable-swresample \
      --disable-postproc --disable-avfilter --disable-network --disable-debug \
      --disable-everything \
      --enable-decoder=h264,mpeg4,mjpeg --enable-parser=h264,mpeg4video,mjpeg \
      --enable-w32threads --disable-pthreads --enable-pic \
      --extra-cflags=-O2 >configure.log 2>&1 || { tail -30 configure.log >&2; exit 1; }
    make -j"$(nproc)" >make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
    make install >>make.log 2>&1
  )
  rm -rf "$dest"
  mv "$work/out" "$dest"
  rm -rf "$work"
}

ensure_ffmpeg() {
  local ver tag top src
  ver=$(ffmpeg_version)
  [ -n "$ver" ] || { log "Debian's ffmpeg is not installed"; exit 1; }
  tag="ffmpeg-${ver//[:~+]/_}-r$FFMPEG_RECIPE"
  top="$ORVA_DEPS/$tag"
  # The stamp is written last: a folder without it is a half-finished build.
  [ -f "$top/.complete" ] && { echo "$top"; return 0; }
  mkdir -p "$ORVA_DEPS"
  rm -rf "$top"; mkdir -p "$top"
  enable_sources
  log "fetching FFmpeg $ver source"
  (cd "$top" && apt-get source -qq "ffmpeg=$ver" >source.log 2>&1) ||
    { tail -20 "$top/source.log" >&2; exit 1; }
  src=$(find "$top" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n1)
  [ -x "$src/configure" ] || { log "no FFmpeg source in $top"; exit 1; }
  build_ffmpeg x86_64 "$src" "$top/x86_64" &
  local p1=$!
  build_ffmpeg i686 "$src" "$top/i686" &
  local p2=$!
  wait $p1; wait $p2
  rm -rf "$src" "$top"/*.tar.* "$top"/*.dsc
  touch "$top/.complete"
  echo "$top"
}

top=$(ensure_ffmpeg)
ln -sfn "$top" "$ORVA_DEPS/ffmpeg-current.tmp" && mv -T "$ORVA_DEPS/ffmpeg-current.tmp" "$ORVA_DEPS/ffmpeg-current"
