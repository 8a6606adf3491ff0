#include "SystemCodePage.h"

#include <windows.h>

namespace {

bool Convert(const wchar_t* path, std::string& text) {
  // UTF-8 holds every character and takes neither the flag nor the question.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = utf8 ? nullptr : &usedDefault;
  const int needed = WideCharToMultiByte(CP_ACP, flags, path, -1, nullptr, 0, nullptr, used);
  if (needed <= 0 || usedDefault) return false;
  text.assign(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_ACP, flags, path, -1, &text[0], needed, nullptr, used) != needed || usedDefault)
    return false;
  text.resize(static_cast<size_t>(needed) - 1);
  return true;
}

}  // namespace

bool SystemCodePagePath(const wchar_t* path, std::string& text) {
  text.clear();
  if (!path) return false;
  if (Convert(path, text)) return true;
  const DWORD room = GetShortPathNameW(path, nullptr, 0);
  if (room == 0) return false;
  std::wstring shortPath(room, L'\0');
  const DWORD length = GetShortPathNameW(path, &shortPath[0], room);
  if (length == 0 || length >= room) return false;
  shortPath.resize(length);
  if (Convert(shortPath.c_str(), text)) return true;
  text.clear();
  return false;
}
