/*
 * Splits a path into drive, directory, name and extension and joins them again. SetPath goes from
 * text to parts; Compose, AddFolder and StripFolders change parts and call Rebuild, which derives
 * the full path and the folder from them. The texts returned belong to the object, so a pointer
 * kept across a later change may no longer be valid.
 */
#include "QelPath.h"

#include <string>
#include <vector>

#include "TextChars.h"

// Paths are walked by characters (TextChars.h): in the 8-bit build the
// second byte of a character can be the byte of '\'.
namespace {
using Text = std::basic_string<TCHAR>;

const TCHAR* const Slashes = _T("\\/");

bool IsSlash(TCHAR ch) { return ch == _T('\\') || ch == _T('/'); }

bool EndsInSlash(const QelString& text) { return !text.IsEmpty() && IsSlash(*LastChar(text.Text())); }

QelString Cut(const Text& text, size_t max) { return QelString(text.substr(0, CharCut(text.c_str(), max)).c_str()); }
}  // namespace

QelPath::QelPath(const TCHAR* path, const TCHAR* name, const TCHAR* extension, int trimFolder)
    : trimFolder_(trimFolder) {
  SetPath(path);
  // Runs after the split, so only the given parts are replaced: path "C:\a\b.txt" with name "c"
  // becomes "C:\a\c.txt".
  if (name || extension) Compose(nullptr, nullptr, name, extension);
}

QelPath::QelPath(HMODULE module, int trimFolder) : trimFolder_(trimFolder) {
  TCHAR path[ComposedPathMax + 1] = {};
  DWORD length = GetModuleFileName(module, path, ComposedPathMax + 1);
  // When the path does not fit, GetModuleFileName returns the buffer size, one more than the last
  // usable index.
  path[length <= ComposedPathMax ? length : ComposedPathMax] = 0;
  path[CharCut(path, ComposedPathMax)] = 0;
  SetPath(path);
}

void QelPath::SetPath(const TCHAR* path) {
  if (!path) return;
  fullPath_.Assign(path);
  Text text(path);
  size_t start = 0;
  drive_.Clear();
  if (NextChar(path) == path + 1 && path[1] == _T(':')) {
    TCHAR drive[3] = {static_cast<TCHAR>(_totupper(text[0])), _T(':'), 0};
    drive_.Assign(drive);
    start = 2;
  }
  // The directory keeps the slashes at both ends: "c:\work\a.txt" splits into "C:", "\work\", "a"
  // and ".txt".
  const TCHAR* lastSlash = FindLastOf(path + start, Slashes);
  const TCHAR* name = path + start;
  if (lastSlash) {
    name = lastSlash + 1;
    directory_ = Cut(text.substr(start, static_cast<size_t>(name - path) - start), PathPartMax);
  } else {
    directory_.Clear();
  }
  // The last dot counts here, so "a.tar.gz" splits into "a.tar" and ".gz"; Compose goes by the
  // first dot.
  const TCHAR* dot = FindLastOf(name, _T("."));
  if (!dot) {
    name_ = Cut(name, PathPartMax);
    extension_.Clear();
  } else {
    name_ = Cut(Text(name, dot), PathPartMax);
    extension_ = Cut(dot, PathPartMax);
  }
  if (drive_.IsEmpty()) {
    driveType_ = 0;
  } else {
    QelString root = drive_;
    // GetDriveType wants the root with its backslash, "C:\" and not "C:".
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
    // Added only when missing, so "\work" and "\work\" lead to the same full path.
    if (!EndsInSlash(directory_)) path += _T('\\');
  }
  path += name_.Text();
  if (!extension_.IsEmpty()) {
    if (extension_[0] != _T('.')) path += _T('.');
    path += extension_.Text();
  }
  // The cut takes from the end, extension first, while the separate parts stay whole.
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
    // The first dot counts: "a.tar.gz" gives "a" and ".tar.gz", or "a.zip" when the extension
    // "zip" is passed along.
    const TCHAR* dot = FindFirstOf(name, _T("."));
    name_ = Cut(dot ? Text(name, dot) : Text(name), PathPartMax);
    bool noExtension = !extension || !*extension;
    // An empty extension counts as not given when the name has a dot; without a dot it removes the
    // old extension.
    if (noExtension && dot) {
      extension_ = Cut(dot, PathPartMax);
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
  // Appended without a separator, so the directory should already end in one, as it does after
  // SetPath or an earlier AddFolder.
  if (folderName) directory_.Append(folderName);
  Rebuild();
  // Rebuild puts the separator into the full path but not into directory_; the next AddFolder
  // needs it there. The folder is then formed again and ends in the backslash even when
  // trimFolder_ is set.
  AddTrailingBackslash(directory_);
  folder_ = drive_;
  folder_.Append(directory_.Text());
  return fullPath_.Text();
}

// From "\a\b\" one level keeps "\a\" and removes "b\"; two levels keep "\" and remove "a\b\". An
// empty directory leaves out as it was.
QelString* QelPath::StripFolders(QelString* out, bool rebuild, int levels) {
  Text directory = Text(directory_.Text()).substr(0, CharCut(directory_.Text(), ComposedPathMax));
  if (directory.empty()) return out;
  // The climb steps over characters: where each one starts.
  std::vector<size_t> starts;
  for (const TCHAR* c = directory.c_str(); *c; c = NextChar(c)) starts.push_back(static_cast<size_t>(c - directory.c_str()));
  auto isBackslash = [&](size_t character) { return directory[starts[character]] == _T('\\'); };
  // Cannot wrap below zero, because an empty directory has returned already.
  size_t position = starts.size() - 1;
  for (int level = 0; level < levels; ++level) {
    // Steps off the backslash that ends the current level; at position 0 the climb stays put, so
    // surplus levels still keep a leading "\".
    if (isBackslash(position) && position > 0) --position;
    while (position > 0 && !isBackslash(position)) --position;
  }
  Text kept;
  Text removed;
  if (isBackslash(position)) {
    kept = directory.substr(0, starts[position] + 1);
    removed = directory.substr(starts[position] + 1);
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
  const TCHAR* text = string.Text();
  if (!*text || !*NextChar(text) || *LastChar(text) == _T('\\')) return;
  string.Append(_T('\\'));
}
