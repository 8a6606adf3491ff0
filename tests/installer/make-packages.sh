#!/usr/bin/env bash
# Builds the Windows Installer packages of the installer tests with wixl:
# stand-ins for the host's 32-bit, 64-bit and located installations (their
# upgrade codes and component ids are the host's own), and a test package for
# Orva whose custom actions call the installer helper.
#   make-packages.sh OUT_DIR HELPER_DLL CUSTOM_ACTION_DLL CONTROL_PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd) helper=$2 action=$3 control=$4
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
# wixl takes file sources by names relative to the package's folder.
echo "stand-in host program" >"$work/vegas.exe"
cp "$helper" "$work/TalvexInstallHelper.dll"
cp "$action" "$work/CompleteActions.dll"
cp "$control" "$work/OrvaControl.exe"
cp "$here"/packages/*.wxs "$work/"
cd "$work"

# wixl warns about Package attributes it does not use; its messages are shown
# only when it fails.
wixl_quiet() {
  wixl "$@" 2>"$work/wixl.log" || { cat "$work/wixl.log" >&2; exit 1; }
}
host() {  # name arch program-folder win64 upgrade-code component-id
  wixl_quiet -a "$2" -o "$1.msi" -D Kind="$1" -D ProgramFolder="$3" -D Win64="$4" \
    -D UpgradeCode="$5" -D ComponentId="$6" -D HostProgram=vegas.exe host-msi.wxs
}
host host32 x86 ProgramFilesFolder no '{1DE4F5A5-CA5F-4A3E-819A-4D930C9EF443}' '{497E2709-4434-40D3-B52D-9BE98071B4C0}'
host host64 x64 ProgramFiles64Folder yes '{9D9A2BDC-7D6B-4C55-B8D7-3F17C2243D43}' '{C1E1DBD5-D391-431B-B705-36C8D64871C9}'
host located x86 ProgramFilesFolder no '{5AA4F1FB-5239-4C1D-9C27-F91969E1E035}' '{2B7C9E41-6D3A-4F58-A1C2-D3E4F5A6B7C8}'
wixl_quiet -a x64 -o orva.msi -D HelperDll=TalvexInstallHelper.dll -D CustomActionDll=CompleteActions.dll \
  -D ControlProgram=OrvaControl.exe orva.wxs
mv "$work"/*.msi "$out/"
