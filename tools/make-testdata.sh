#!/usr/bin/env bash
# Generates the test data (sample camera movies, reference pictures) with
# Debian's ffmpeg into the given folder. Nothing generated is committed: each
# test area keeps its own generator, tests/AREA/make-data.sh, which is given
# the output folder and skips what is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: make-testdata.sh FOLDER}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for gen in "$root"/tests/*/make-data.sh; do
  [ -f "$gen" ] || continue
  bash "$gen" "$out"
done
