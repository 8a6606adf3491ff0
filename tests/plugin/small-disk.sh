#!/usr/bin/env bash
# A small disk for the full-disk tests: a tmpfs of a few megabytes mounted on
# a folder of the build, which wine shows under drive Z:.
#   small-disk.sh mount FOLDER SIZE   (SIZE as mount takes it, e.g. 3m)
#   small-disk.sh unmount FOLDER
# Mounting needs root (and a machine that lets root mount). Without it the
# folder stays a plain folder and FOLDER.why says why, so that the tests can
# skip with that reason. A mount left by an interrupted run is
# replaced, and unmounting always ends with the folder detached.
set -euo pipefail
what=${1:?usage: small-disk.sh mount FOLDER SIZE | unmount FOLDER}
folder=${2:?usage: small-disk.sh mount FOLDER SIZE | unmount FOLDER}

detach() {
  if mountpoint -q "$folder"; then
    umount "$folder" 2>/dev/null || umount -l "$folder"
  fi
}

case $what in
  mount)
    size=${3:?usage: small-disk.sh mount FOLDER SIZE}
    mkdir -p "$folder"
    rm -f "$folder.why"
    if [ "$(id -u)" -ne 0 ]; then
      echo "mounting a $size tmpfs needs root, and this run is user $(id -un)" >"$folder.why"
      echo "small-disk: $(cat "$folder.why")"
      exit 0
    fi
    detach
    if ! error=$(mount -t tmpfs -o "size=$size,mode=0777" orva-small-disk "$folder" 2>&1); then
      echo "this machine does not let root mount a $size tmpfs: $error" >"$folder.why"
      echo "small-disk: $(cat "$folder.why")"
      exit 0
    fi
    echo "small-disk: $size tmpfs on $folder"
    ;;
  unmount)
    detach
    rm -f "$folder.why"
    ;;
  *)
    echo "small-disk: unknown command $what" >&2
    exit 2
    ;;
esac
