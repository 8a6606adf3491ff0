#!/usr/bin/env bash
# The main job: installs what is missing, builds every deliverable for both
# Windows targets, and runs what exists under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/build.sh
bash tools/make-testdata.sh build/testdata
echo "Deliverables:"
for f in build/win64/plugin/OrvaVegas90-64.dll build/win64/control/OrvaControl.exe \
         build/win64/installer/TalvexInstallHelper.dll build/win32/plugin/OrvaVegas90.dll \
         build/win32/control/OrvaControl.exe build/win32/installer/TalvexInstallHelper.dll; do
  printf '  %-48s %9d bytes  %s\n' "$f" "$(stat -c %s "$f")" \
    "$(x86_64-w64-mingw32-objdump -f "$f" | sed -n 's/.*file format //p')"
done
# Play a sample camera movie end to end: the host harness drives the plug-in,
# which has the running control program decode the frames.
bash tools/harness/play-sample.sh build/win64
# The road of a Real-Time file: the plug-in asks, the control program makes
# and commits it, the harness plays it beside the original.
bash tools/harness/realtime-sample.sh build/win64
