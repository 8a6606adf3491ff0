#!/usr/bin/env bash
# Checks the built deliverables: each is a PE file of its target and imports
# only Windows system DLLs (the C++ and thread run-times and libavcodec are
# linked in).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|msvcrt|bcrypt|msi|msimg32|shlwapi|version|winmm|uxtheme|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$'
fail=0
check() {
  local file=$1 format=$2
  if [ ! -f "$file" ]; then echo "missing: $file"; fail=1; return; fi
  if ! x86_64-w64-mingw32-objdump -f "$file" 2>/dev/null | grep -q "file format $format"; then
    echo "not a $format file: $file"; fail=1; return
  fi
  local dll bad=
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    echo "${dll,,}" | grep -qE "$allowed" || bad="$bad $dll"
  done
  if [ -n "$bad" ]; then echo "$file imports non-system DLLs:$bad"; fail=1; fi
}
check "$root/build/win64/plugin/OrvaVegas90-64.dll" pei-x86-64
check "$root/build/win64/control/OrvaControl.exe" pei-x86-64
check "$root/build/win64/installer/TalvexInstallHelper.dll" pei-x86-64
check "$root/build/win32/plugin/OrvaVegas90.dll" pei-i386
check "$root/build/win32/control/OrvaControl.exe" pei-i386
check "$root/build/win32/installer/TalvexInstallHelper.dll" pei-i386
# The installer calls the helper's exports by name: both builds must carry
# exactly these plain names (the 32-bit one ships but cannot run here).
helper_exports="CompleteCorvalinInstall CompleteCorvalinUninstall CompleteOrvaInstall CompleteOrvaUninstall RegisterCorvalinVegas100 RegisterCorvalinVegas90 RegisterOrvaVegas90 VerifyCPU"
check_exports() {
  local file=$1 names
  [ -f "$file" ] || return 0
  names=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort | xargs)
  if [ "$names" != "$helper_exports" ]; then
    echo "$file exports '$names', expected '$helper_exports'"; fail=1
  fi
}
check_exports "$root/build/win64/installer/TalvexInstallHelper.dll"
check_exports "$root/build/win32/installer/TalvexInstallHelper.dll"
if [ $fail -ne 0 ]; then echo "check-deliverables: failed" >&2; exit 1; fi
