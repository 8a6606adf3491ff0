#!/usr/bin/env bash
# Generates the test data (sample camera movies, reference pictures) with
# Debian's ffmpeg into the given folder. Nothing generated is committed.
set -euo pipefail
out=${1:?usage: make-testdata.sh FOLDER}
mkdir -p "$out"
