#!/usr/bin/env bash
# Programs that fault inside the bench end at once and say why. FaultOnPurpose
# prints a line and then faults; through tools/wine-run:
# - with our fault report (ReportFaults) the output keeps the printed line and
#   names the exception's code, address, module and command line, and
#   wine-run's last line gives the whole exit code in hexadecimal;
# - without it (as any program of someone else's) wine's debugger prints its
#   backtrace into the output, and wine-run names the fault's code;
# - a C++ throw that nothing catches still reaches std::terminate, which says
#   what was thrown, instead of being taken for a fault;
# - a program that fails having printed nothing is named, with how long it
#   ran, so that an empty failure still tells whether the program ever began;
# - a program that hangs and is stopped (as a CTest time-out stops it) has
#   shown everything it printed, and a line says it was stopped.
# A case that waits in wine's crash handling is stopped at the limit and fails.
#   fault-report.sh FAULTONPURPOSE-EXE   (inside the wine bench)
set -uo pipefail
program=${1:?usage: fault-report.sh FAULTONPURPOSE-EXE}
[ -n "${ORVA_BENCH:-}" ] || { echo "run inside tools/wine-bench.sh" >&2; exit 125; }
root=$(cd "$(dirname "$0")/../.." && pwd)
limit=60  # seconds for one case; its fault handling takes a few
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# arguments | wine-run's exit statuses allowed | lines that must show (extended
# regular expressions, split by ";"; a leading "!" for one that must not) |
# a time limit of the case's own, after which `timeout` stops wine-run.
# wine's debugger ends a program without our report itself, at times with 0.
while IFS='|' read -r args statuses patterns stop; do
  echo "== FaultOnPurpose $args"
  timeout "${stop:-$limit}" "$root/tools/wine-run" "$program" $args 2>&1 | tr -d '\r' | grep -v ':fixme:' >"$work/out"
  rc=${PIPESTATUS[0]}
  sed 's/^/  | /' "$work/out"
  if [ "$rc" -eq 124 ] && [ -z "$stop" ]; then
    fail "$args: still running after $limit s (waiting in wine's crash handling?)"
    continue
  fi
  [[ " $statuses " == *" $rc "* ]] || fail "$args: wine-run ended with $rc, not one of: $statuses"
  IFS=';' read -ra wanted <<<"$patterns"
  for p in "${wanted[@]}"; do
    if [ "${p:0:1}" = '!' ]; then
      grep -qE -- "${p:1}" "$work/out" && fail "$args: the output has a line matching ${p:1}"
    else
      grep -qE -- "$p" "$work/out" || fail "$args: no line in the output matches $p"
    fi
  done
done <<'CASES'
report write|5|^FaultOnPurpose: about to write$;^unhandled exception 0xC0000005 at 0x[0-9A-F]{16} in .*\\FaultOnPurpose\.exe\+0x[0-9A-F]+$;^unhandled exception: writing address 0x0{16}$;^unhandled exception: command line "?.*\\FaultOnPurpose\.exe"? report write$;^wine-run: FaultOnPurpose\.exe exited with 0xC0000005$
bare write|0 5|^wine: Unhandled page fault on write access to 0+ at address;^Backtrace:$;^=>0 0x[0-9a-f]+ in faultonpurpose;^wine-run: .*0xC0000005
report throw|3|^FaultOnPurpose: about to throw$;^terminate called after throwing an instance of 'std::runtime_error'$;^  what\(\):  thrown on purpose$;!^unhandled exception;^wine-run: FaultOnPurpose\.exe exited with 0x03;!printed nothing
report quiet|1|^wine-run: FaultOnPurpose\.exe printed nothing and ended with 1 after [0-9]+\.[0-9]{2} s$
report hang|124|^FaultOnPurpose: about to hang$;^wine-run: FaultOnPurpose\.exe was still running after [0-9]+\.[0-9]{2} s and was stopped|10
CASES

[ "$failures" -eq 0 ] && echo "every fault ended at once and said what it was"
exit $((failures > 0))
