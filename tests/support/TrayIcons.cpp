/*
 * Lists the notification icons by asking the shell's tooltips which windows they serve.
 * ReadTrayIcons finds the shell's process, collects that process's tooltip windows, then queries
 * each through memory allocated inside the shell, since a pointer of this process means nothing
 * there. A test takes one list before an action and one after, and NewTrayIcons gives the
 * difference by window handle.
 */
#include "TrayIcons.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>

namespace {

struct Search {
  std::vector<HWND> tips;
  DWORD shellPid = 0;
};

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t name[64];
  // TRUE keeps the enumeration going; FALSE would end it at the first window that is no tooltip.
  if (!GetClassNameW(window, name, 64) || lstrcmpW(name, L"tooltips_class32") != 0) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->shellPid) search->tips.push_back(window);
  return TRUE;
}

// Reads the tools of a tooltip window of another process through memory lent
// in that process: the tooltip writes its answer where the pointer says.
void ReadTools(HWND tip, HANDLE shell, std::vector<TrayIcon>* icons) {
  // This message carries no pointer, so it works across processes without lent memory.
  LRESULT count = SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
  if (count <= 0) return;
  constexpr size_t TextChars = 256;
  auto* remote = static_cast<uint8_t*>(
      VirtualAllocEx(shell, nullptr, sizeof(TTTOOLINFOW) + TextChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  if (!remote) return;
  auto* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(TTTOOLINFOW));
  for (LRESULT i = 0; i < count; ++i) {
    // Built anew each round, because the previous answer overwrote the structure in the shell.
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.lpszText = remoteText;  // the tooltip copies the tool's text here
    wchar_t text[TextChars] = {};
    SIZE_T moved = 0;
    if (!WriteProcessMemory(shell, remote, &tool, sizeof tool, &moved) ||
        !WriteProcessMemory(shell, remoteText, text, sizeof text, &moved))
      break;
    if (!SendMessageW(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote))) continue;
    // Reads one character less than the buffer holds, so the last element of text stays zero and
    // the string is terminated whatever the shell wrote.
    if (!ReadProcessMemory(shell, remote, &tool, sizeof tool, &moved) ||
        !ReadProcessMemory(shell, remoteText, text, sizeof text - sizeof(wchar_t), &moved))
      break;
    if (!tool.hwnd) continue;
    bool known = false;
    // One window can turn up in several tools or tooltips; the first entry found is kept.
    for (const TrayIcon& icon : *icons) known = known || icon.window == tool.hwnd;
    if (known) continue;
    TrayIcon icon;
    icon.window = tool.hwnd;
    // If the tooltip put another pointer here, the lent buffer does not hold the text, and the tip
    // is left empty.
    icon.tip = tool.lpszText == remoteText ? text : L"";
    GetWindowRect(tool.hwnd, &icon.place);
    icons->push_back(icon);
  }
  VirtualFreeEx(shell, remote, 0, MEM_RELEASE);
}

}  // namespace

HWND TrayWindow() {
  HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
  return tray ? tray : FindWindowW(L"Shell_TrayWnd", nullptr);
}

std::vector<TrayIcon> ReadTrayIcons() {
  std::vector<TrayIcon> icons;
  HWND shellWindow = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!shellWindow) return icons;
  Search search;
  GetWindowThreadProcessId(shellWindow, &search.shellPid);
  // EnumWindows returns after the last callback, so handing out the address of a local is fine.
  EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
  HANDLE shell = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, search.shellPid);
  if (!shell) return icons;
  for (HWND tip : search.tips) ReadTools(tip, shell, &icons);
  CloseHandle(shell);
  return icons;
}

std::vector<TrayIcon> NewTrayIcons(const std::vector<TrayIcon>& before, const std::vector<TrayIcon>& now) {
  std::vector<TrayIcon> added;
  for (const TrayIcon& icon : now) {
    bool known = false;
    // The handle alone decides: an icon whose tip or place changed does not count as new.
    for (const TrayIcon& old : before) known = known || old.window == icon.window;
    if (!known) added.push_back(icon);
  }
  return added;
}
