#include "QelPath.h"

#include <string>

namespace {
using Text = std::basic_string<TCHAR>;

bool IsSlash(TCHAR ch) { return ch == _T('\\') || ch == _T('/'); }

QelString Cut(const Text& text, size_t max) { return QelString(text.substr(0, max).c_str()); }
}  // namespace

QelPath::QelPath(const TCHAR* path, const TCHAR* name, const TCHAR* extension, int trimFolder)
    : trimFolder_(trimFolder) {
  SetPath(path);
  if (name || extension) Compose(nullptr, nullptr, name, extension);
}

QelPath::QelPath(HMODULE module, int trimFolder) : trimFolder_(trimFolder) {
  TCHAR path[ComposedPathMax + 1] = {};
  DWORD length = GetModuleFileName(module, path, ComposedPathMax + 1);
  path[length <= ComposedPathMax ? length : ComposedPathMax] = 0;
  SetPath(path);
}

void QelPath::SetPath(const TCHAR* path) {
  if (!path) return;
  fullPath_.Assign(path);
  Text text(path);
  size_t start = 0;
  drive_.Clear();
  if (text.size() >= 2 && text[1] == _T(':')) {
    TCHAR drive[3] = {static_cast<TCHAR>(_totupper(text[0])), _T(':'), 0};
    drive_.Assign(drive);
    start = 2;
  }
  size_t lastSlash = Text::npos;
  for (size_t i = start; i < text.size(); ++i) {
    if (IsSlash(text[i])) lastSlash = i;
  }
  size_t nameStart = start;
  if (lastSlash != Text::npos) {
    directory_ = Cut(text.substr(start, lastSlash + 1 - start), PathPartMax);
    nameStart = lastSlash + 1;
  } else {
    directory_.Clear();
  }
  Text rest = text.substr(nameStart);
  size_t dot = rest.rfind(_T('.'));
  if (dot == Text::npos) {
    name_ = Cut(rest, PathPartMax);
    extension_.Clear();
  } else {
    name_ = Cut(rest.substr(0, dot), PathPartMax);
    extension_ = Cut(rest.substr(dot), PathPartMax);
  }
  if (drive_.IsEmpty()) {
    driveType_ = 0;
  } else {
    QelString root = drive_;
    root.Append(_T('\\'));
    driveType_ = static_cast<int>(::GetDriveType(root.Text()));
  }
  SetFolder();
}

void QelPath::SetFolder() {
  folder_ = drive_;
  folder_.Append(directory_.Text());
  if (trimFolder_) folder_.TrimRight(_T('\\'));
}

void QelPath::Rebuild() {
  Text path;
  if (!drive_.IsEmpty()) {
    path += drive_.Text();
    if (drive_.Length() == 1) path += _T(':');
  }
  if (!directory_.IsEmpty()) {
    path += directory_.Text();
    if (!IsSlash(directory_[directory_.Length() - 1])) path += _T('\\');
  }
  path += name_.Text();
  if (!extension_.IsEmpty()) {
    if (extension_[0] != _T('.')) path += _T('.');
    path += extension_.Text();
  }
  fullPath_ = Cut(path, ComposedPathMax);
  SetFolder();
}

const TCHAR* QelPath::Compose(const TCHAR* drive, const TCHAR* directory, const TCHAR* name,
                              const TCHAR* extension) {
  if (drive) {
    drive_.Assign(drive);
    // A bare letter is a drive too; keep the folder a usable path.
    if (drive_.Length() == 1) drive_.Append(_T(':'));
  }
  if (directory) directory_.Assign(directory);
  if (name) {
    Text given(name);
    size_t dot = given.find(_T('.'));
    name_ = Cut(given.substr(0, dot), PathPartMax);
    bool noExtension = !extension || !*extension;
    if (noExtension && dot != Text::npos) {
      extension_ = Cut(given.substr(dot), PathPartMax);
    } else if (extension) {
      extension_.Assign(extension);
    }
  } else if (extension) {
    extension_.Assign(extension);
  }
  Rebuild();
  return fullPath_.Text();
}

const TCHAR* QelPath::AddFolder(const TCHAR* folderName) {
  if (folderName) directory_.Append(folderName);
  Rebuild();
  AddTrailingBackslash(directory_);
  folder_ = drive_;
  folder_.Append(directory_.Text());
  return fullPath_.Text();
}

QelString* QelPath::StripFolders(QelString* out, bool rebuild, int levels) {
  Text directory = Text(directory_.Text()).substr(0, ComposedPathMax);
  if (directory.empty()) return out;
  size_t position = directory.size() - 1;
  for (int level = 0; level < levels; ++level) {
    if (directory[position] == _T('\\') && position > 0) --position;
    while (position > 0 && directory[position] != _T('\\')) --position;
  }
  Text kept;
  Text removed;
  if (directory[position] == _T('\\')) {
    kept = directory.substr(0, position + 1);
    removed = directory.substr(position + 1);
  } else {
    // A relative directory climbed past its first folder: nothing is left.
    removed = directory;
  }
  if (out) out->Assign(removed.c_str());
  if (rebuild) {
    directory_.Assign(kept.c_str());
    Rebuild();
  }
  return out;
}

void AddTrailingBackslash(QelString& string) {
  int length = string.Length();
  if (length <= 1 || string[length - 1] == _T('\\')) return;
  string.Append(_T('\\'));
}
