#include "SystemCodePage.h"

#include <windows.h>

namespace {

bool Convert(const wchar_t* path, std::string& text) {
  // UTF-8 holds every character and takes neither the best-fit flag nor the
  // question; only a lone surrogate has no form there, and is refused rather
  // than written as U+FFFD. That flag is taken with UTF-8 named as such.
  const bool utf8 = GetACP() == CP_UTF8;
  const UINT page = utf8 ? CP_UTF8 : CP_ACP;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = utf8 ? nullptr : &usedDefault;
  const int needed = WideCharToMultiByte(page, flags, path, -1, nullptr, 0, nullptr, used);
  if (needed <= 0 || usedDefault) return false;
  text.assign(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(page, flags, path, -1, &text[0], needed, nullptr, used) != needed || usedDefault)
    return false;
  text.resize(static_cast<size_t>(needed) - 1);
  return true;
}

bool ShortForm(const std::wstring& path, std::wstring& shortPath) {
  const DWORD room = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (room == 0) return false;
  shortPath.assign(room, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), &shortPath[0], room);
  if (length == 0 || length >= room) return false;
  shortPath.resize(length);
  return true;
}

// Where the last component of path starts.
const wchar_t* NameStart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c; ++c)
    if (*c == L'\\' || *c == L'/') name = c + 1;
  return name;
}

}  // namespace

bool SystemCodePagePath(const wchar_t* path, std::string& text, const PathFormFits& fits, bool ownName) {
  text.clear();
  if (!path) return false;
  auto taken = [&](const std::string& form) { return !fits || fits(form); };
  if (Convert(path, text) && taken(text)) return true;
  const wchar_t* name = NameStart(path);
  std::string nameText;
  std::wstring shortPath;
  // The folder, with its separator, in short form.
  if (name != path && Convert(name, nameText) && ShortForm(std::wstring(path, name), shortPath) &&
      Convert(shortPath.c_str(), text)) {
    text += nameText;
    if (taken(text)) return true;
  }
  if (!ownName && ShortForm(path, shortPath) && Convert(shortPath.c_str(), text) && taken(text)) return true;
  text.clear();
  return false;
}

bool SystemCodePageHasName(const wchar_t* path) {
  std::string text;
  return path && Convert(NameStart(path), text);
}
