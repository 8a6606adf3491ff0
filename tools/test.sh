#!/usr/bin/env bash
# The project's test command: installs what is missing, builds everything,
# runs the native tests (under the sanitizers) and the Windows tests under
# wine in the bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/build.sh
bash tools/make-testdata.sh build/testdata
if [ -n "$(ctest --test-dir build/native -N 2>/dev/null | sed -n 's/^Total Tests: \([1-9]\)/\1/p')" ]; then
  ctest --preset native -j"$(nproc)"
fi
tools/wine-bench.sh build/win64 ctest --preset win64 -j"${ORVA_TEST_JOBS:-4}"
