#!/usr/bin/env bash
# Installs what is missing and builds every configuration: the Windows
# x86_64 build (deliverables and tests), the i686 deliverables and the native
# build of the platform-free code. Quiet unless something fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
mkdir -p build
for preset in win64 win32 native; do
  log="build/$preset.log"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$log" | tail -80 >&2
    echo "build: the $preset build failed (whole log: $log)" >&2
    exit 1
  fi
done
bash tools/check-deliverables.sh
