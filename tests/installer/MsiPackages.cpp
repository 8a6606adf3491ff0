/*
 * Runs msiexec for the installer tests and keeps its message boxes from blocking them. RunMsiexec
 * starts the process and polls it, and between polls hands newly found child processes to the
 * shared BoxWatcher. InstalledPackage builds on that to tie an installation to an object's life.
 * The remaining functions convert paths and wrap file access.
 */
#include "MsiPackages.h"

#include <tlhelp32.h>

#include <vector>

#include "BoxWatcher.h"
#include "TestFiles.h"

namespace {

constexpr DWORD MsiexecTimeoutMs = 120000;
constexpr DWORD PollMs = 50;

// Registers the descendants of root with the box watcher: wine's msiexec runs
// DLL custom actions in a server process of its own.
void WatchDescendants(DWORD root, std::vector<DWORD>& known) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  bool added = true;
  while (added) {
    added = false;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      bool parentKnown = entry.th32ParentProcessID == root;
      bool selfKnown = entry.th32ProcessID == root;
      for (DWORD pid : known) {
        parentKnown = parentKnown || entry.th32ParentProcessID == pid;
        selfKnown = selfKnown || entry.th32ProcessID == pid;
      }
      if (parentKnown && !selfKnown) {
        known.push_back(entry.th32ProcessID);
        BoxWatcher::Instance().WatchProcess(entry.th32ProcessID);
        added = true;
      }
    }
  }
  CloseHandle(snapshot);
}

}  // namespace

std::wstring WindowsPath(const char* unixPath) {
  std::wstring path = L"Z:";
  for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

std::string NarrowPath(const std::wstring& path) {
  // The size counts the terminator: "abc" gives 4 and a string of 3. Failure (0) and empty text
  // (1) both return an empty string.
  int size = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &out[0], size, nullptr, nullptr);
  return out;
}

long RunMsiexec(const std::wstring& arguments) {
  wchar_t system[MAX_PATH] = L"";
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring program = std::wstring(system) + L"\\msiexec.exe";
  // CreateProcessW may write into the command line, so it needs a modifiable buffer.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  // WatchDescendants skips the root itself, so it is registered here.
  BoxWatcher::Instance().WatchProcess(process.dwProcessId);
  std::vector<DWORD> known;
  DWORD waited = 0;
  DWORD wait = WAIT_TIMEOUT;
  // A failed wait also ends the loop, and is then handled like a timeout.
  while (waited < MsiexecTimeoutMs && (wait = WaitForSingleObject(process.hProcess, PollMs)) == WAIT_TIMEOUT) {
    WatchDescendants(process.dwProcessId, known);
    waited += PollMs;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (wait == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hProcess);
  return wait == WAIT_OBJECT_0 ? static_cast<long>(code) : -1;
}

InstalledPackage::InstalledPackage(const std::wstring& name, const std::wstring& properties)
    : path_(PackagePath(name)) {
  installed_ = RunMsiexec(L"/i \"" + path_ + L"\" /qn " + properties) == 0;
}

InstalledPackage::~InstalledPackage() { Remove(); }

long InstalledPackage::Remove() {
  if (!installed_) return 0;
  // Cleared before the run, so the destructor does not try again even if this removal fails.
  installed_ = false;
  return RunMsiexec(L"/x \"" + path_ + L"\" /qn");
}

std::wstring InstalledPackage::PackagePath(const std::wstring& name) {
  return WindowsPath(ORVA_TEST_PACKAGES) + L"\\" + name + L".msi";
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(std::wstring(path.begin(), path.end()), &bytes) ? bytes : std::string();
}

bool PutFile(const std::string& path, const std::string& bytes) {
  return WriteWholeFile(std::wstring(path.begin(), path.end()), bytes);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WaitForFile(const std::string& path, DWORD timeoutMs) {
  // The file is checked before the time, so a timeout of 0 still looks once, and 100 ms looks at
  // 0, 50 and 100.
  for (DWORD waited = 0;; waited += PollMs) {
    if (Exists(path)) return true;
    if (waited >= timeoutMs) return false;
    Sleep(PollMs);
  }
}
