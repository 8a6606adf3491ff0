/*
 * Gives tests scratch folders, whole-file reads and writes, and Windows paths for files that the
 * build names by Linux paths. A TempFolder claims its directory when constructed and hands it to
 * RemoveTree when destroyed, so its lifetime bounds that of the files in it.
 */
#include "TestFiles.h"

#include <windows.h>

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  // Shared by the TempFolder objects of the process: the process id keeps two running test
  // programs apart, the counter two folders of one program.
  static LONG counter = 0;
  for (;;) {
    wchar_t name[64];
    wsprintfW(name, L"orva-test-%lu-%ld\\", GetCurrentProcessId(), InterlockedIncrement(&counter));
    path_ = std::wstring(base) + name;
    // Fails on a name that already exists, such as a leftover of an earlier process with the same
    // id; the next number is then tried, so the folder starts empty.
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

void RemoveTree(const std::wstring& path) {
  std::wstring folder = path;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // Following these two would re-enter this folder and climb into its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring full = folder + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        // DeleteFileW refuses a read-only file, so the attribute goes first.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search holds the folder open, so it ends before the folder is removed.
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

bool ReadWholeFile(const std::wstring& path, std::string* contents) {
  // Sharing everything lets a test read a file that another handle still has open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  contents->clear();
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) contents->append(buffer, got);
  CloseHandle(file);
  return true;
}

bool WriteWholeFile(const std::wstring& path, const std::string& contents) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  bool ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &wrote, nullptr) &&
            wrote == contents.size();
  CloseHandle(file);
  return ok;
}

namespace {
std::wstring LinuxToWindows(const char* linuxPath, const std::wstring& relative) {
  std::wstring path = L"Z:";
  // With "/data" and "a/b.txt" the result is Z:\data\a\b.txt.
  for (const char* p = linuxPath; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  path += L'\\';
  for (wchar_t c : relative) path += (c == L'/') ? L'\\' : c;
  return path;
}
}  // namespace

std::wstring TestDataPath(const std::wstring& name) { return LinuxToWindows(ORVA_TEST_DATA, name); }

std::wstring SourcePath(const std::wstring& relative) { return LinuxToWindows(ORVA_SOURCE_DIR, relative); }
