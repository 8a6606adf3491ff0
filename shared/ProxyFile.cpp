/*
 * Works out where a movie's Real-Time file lies, from the registry setting or from the folders
 * beside the source. The length is checked before the path is composed, and a location that is too
 * long clears the outputs and returns null.
 */
#include "ProxyFile.h"

#include <tchar.h>

#include "QelPath.h"
#include "RegistryValues.h"
#include "TextChars.h"

const uint8_t ProxyPlaceholder[ProxyPlaceholderSize] = {0x06, 0x0E, 0x00, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D,
                                                        0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00, 0x01, 0x00};

namespace {
bool FolderExists(const TCHAR* path) {
  DWORD attributes = GetFileAttributes(path);
  // A plain file of that name does not count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

const TCHAR* ProxyFilePath(const TCHAR* source, QelString& path, QelString* folderBeside) {
  QelPath sourcePath(source);
  QelString name = sourcePath.GetName();
  QelString folder;
  ReadRegistryString(_T("ProxyOutputFolder"), folder, OrvaSettingsKey);
  if (folderBeside) folderBeside->Clear();
  if (!folder.IsEmpty()) {
    AddTrailingBackslash(folder);
  } else {
    folder = sourcePath.GetFolder();
    QelString proxy = folder;
    proxy.Append(_T("PROXY"));
    folder.Append(FolderExists(proxy.Text()) ? _T("PROXY") : _T("ORVA"));
    // Copied before the backslash is added, so the caller gets the bare folder path.
    if (folderBeside) *folderBeside = folder;
    folder.Append(_T('\\'));
  }
  // The name as the movie has it, uncut: two movies whose long names differ
  // only past the limit must not share one Real-Time file.
  const TCHAR* lastSlash = FindLastOf(source, _T("\\/"));
  const TCHAR* nameStart = lastSlash ? lastSlash + 1 : source;
  const TCHAR* dot = FindFirstOf(nameStart, _T("."));
  size_t nameChars = dot ? static_cast<size_t>(dot - nameStart) : _tcslen(nameStart);
  // The 4 is for ".mxf". With a folder of 200 characters, a 55-character name just fits at 259; 56
  // is refused.
  if (static_cast<size_t>(folder.Length()) + nameChars + 4 > static_cast<size_t>(ComposedPathMax)) {
    path.Clear();
    if (folderBeside) folderBeside->Clear();
    return nullptr;
  }
  QelPath location(folder.Text());
  path = location.Compose(nullptr, nullptr, name.Text(), _T(".mxf"));
  return path.Text();
}
