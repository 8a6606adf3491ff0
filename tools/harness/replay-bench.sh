#!/usr/bin/env bash
# Playing a Real-Time file against playing the movie it stands in for, in one
# run under the wine bench: a copy of the 1080p 29.97 camera movie gets its
# Real-Time file made once by the control program (at ProxyFrameSize 1,
# DVCPRO HD 1080), then the harness's `bench` plays the original through the
# control program and its `realtime` replays the committed file, each at
# full, half and quarter size. Under the table come the plug-in's stages for
# each size (read, decode, stretch, resize, pack, from the line it logs when
# it closes the file). With a second build folder, that build's plug-in
# replays the same file in the same run, for a before and after.
#   tools/harness/replay-bench.sh [BUILD-FOLDER] [MOVIE] [OTHER-BUILD-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
movie=${2:-$root/build/testdata/movie/camera1080.mov}
[ -f "$movie" ] || bash "$root/tools/make-testdata.sh" "$root/build/testdata"
movie=$(realpath "$movie")
other=${3:-}
[ -z "$other" ] || other=$(cd "$other" && pwd)
frames=${FRAMES:-90}
winpath() { echo "Z:$1" | tr / '\\'; }

harness() {  # build command movie [options]
  local b=$1
  shift
  "$root/tools/wine-run" "$b/tools/harness/OrvaHostHarness.exe" "$(winpath "$b/plugin/OrvaVegas90-64.dll")" "$@" 2>&1 |
    grep -v ':fixme:' | tr -d '\r'
}

run() {
  work=$(mktemp -d)
  cp "$movie" "$work/"
  local copy
  copy=$(winpath "$work/$(basename "$movie")")
  "$ORVA_WINE" "$build/control/OrvaControl.exe" &
  control=$!
  trap 'kill "$control" 2>/dev/null; wait "$control" 2>/dev/null || true; rm -rf "$work"' EXIT
  echo "movie: $movie; $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
  echo
  echo "== making the Real-Time file (DVCPRO HD 1080), then replaying it: this build =="
  harness "$build" realtime "$copy" --size 1 --frames "$frames" --scales 1,0.5,0.25 --limit 900 | tee "$work/ours.txt"
  if [ -n "$other" ]; then
    echo
    echo "== the same committed file replayed by $other =="
    harness "$other" realtime "$copy" --size 1 --frames "$frames" --scales 1,0.5,0.25 --limit 60 | tee "$work/other.txt"
  fi
  echo
  echo "== the original through the control program (bench) =="
  harness "$build" bench "$(winpath "$movie")" --frames "$frames" | tee "$work/bench.txt"
  echo
  python3 - "$work" "$other" <<'PY'
import os, re, sys
work, other = sys.argv[1], sys.argv[2]
def read(name):
    path = os.path.join(work, name)
    return open(path).read() if os.path.exists(path) else ""
def replay(text):
    rates = {}
    for m in re.finditer(r"real-time frames at scale ([0-9.]+) .*?, ([0-9.]+) fps", text):
        rates[float(m.group(1))] = float(m.group(2))
    return rates
bench = {}
for label, scale in (("RGB full size", 1.0), ("RGB half size", 0.5), ("RGB quarter size", 0.25)):
    m = re.search(re.escape(label) + r"\s+([0-9.]+) fps", read("bench.txt"))
    if m:
        bench[scale] = float(m.group(1))
ours, theirs = replay(read("ours.txt")), replay(read("other.txt"))
head = "%-9s %18s %18s" % ("size", "original (bench)", "Real-Time replay")
if other:
    head += " %18s" % "other build"
print(head)
for name, scale in (("full", 1.0), ("half", 0.5), ("quarter", 0.25)):
    def cell(d):
        return "%14.1f fps" % d[scale] if scale in d else "%18s" % "-"
    row = "%-9s %s %s" % (name, cell(bench), cell(ours))
    if other:
        row += " " + cell(theirs)
    print(row)
print()
print("stages of the replay in the plug-in (this build), ms a frame:")
stages = [l.split(":", 1)[1].strip() for l in read("ours.txt").splitlines() if "stages in the plug-in" in l]
for name, line in zip(("full", "half", "quarter"), stages):
    print("  %-8s %s" % (name, line))
PY
}

if [ -z "${ORVA_BENCH:-}" ]; then
  exec "$root/tools/wine-bench.sh" "$build" "$0" "$build" "$movie" "$other"
fi
run
