// Times the control program making the Real-Time file of one movie at each
// ProxyFrameSize: it writes the plug-in's placeholder, posts the request the
// plug-in posts, and watches the file until its commit byte is set.
//   realtimebench CONTROL_EXE MOVIE OUTPUT_FOLDER [SIZES]   (SIZES e.g. 1,2,4)
// Prints one line a size: "size S: B bytes, T s making, W s with the queue's wait",
// the making timed from the header's arrival to the commit.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FaultReport.h"
#include "ProxyFile.h"
#include "RegistryValues.h"
#include "RequestMessages.h"
#include "ScopedSetting.h"

namespace {

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / f.QuadPart;
}

struct FileState {
  LONGLONG bytes = -1;
  int commit = -1;
};

FileState Look(const char* path) {
  FileState state;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return state;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size)) state.bytes = size.QuadPart;
  uint8_t head[3] = {};
  DWORD got = 0;
  if (ReadFile(file, head, 3, &got, nullptr) && got == 3) state.commit = head[ProxyCommitOffset];
  CloseHandle(file);
  return state;
}

// The plug-in's request: the path in 8-byte pieces, then the start.
void Request(HWND control, const char* path) {
  RequestMessages messages;
  std::string bytes = path;
  bytes.push_back('\0');
  while (bytes.size() % 8) bytes.push_back('\0');
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint32_t words[2];
    std::memcpy(words, bytes.data() + at, 8);
    PostMessageA(control, messages.numbers[at == 0 ? OrvaNewPath : OrvaAddToPath], words[0], words[1]);
  }
  PostMessageA(control, messages.numbers[OrvaStartMakingProxy], 0, 0);
}

HWND WaitForControl(DWORD timeoutMs) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(50))
    if (HWND window = FindWindowA(nullptr, "Orva")) return window;
  return nullptr;
}

// The settings dialog opens 2 seconds after start-up; the queue's timer
// starts only once it is closed. Cancel keeps the settings as they are.
void CloseSettingsDialog(DWORD timeoutMs) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(50)) {
    if (HWND settings = FindWindowA(nullptr, "Talvex ORVA I Settings")) {
      PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ReportFaults();
  if (argc < 4) {
    std::fprintf(stderr, "usage: realtimebench CONTROL_EXE MOVIE OUTPUT_FOLDER [SIZES]\n");
    return 2;
  }
  const char* movie = argv[2];
  std::string sizes = argc > 4 ? argv[4] : "1,2,4";
  // The user's own Real-Time settings are put back when the bench ends.
  ScopedSetting useProxy(L"UseProxy"), highPriority(L"ProxyHighPriority"), folder(L"ProxyOutputFolder"),
      frameSize(L"ProxyFrameSize");
  useProxy.Set(L"1");
  highPriority.Set(L"1");
  wchar_t folderText[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, argv[3], -1, folderText, MAX_PATH - 1);
  folder.Set(folderText);

  PROCESS_INFORMATION started = {};
  HWND control = FindWindowA(nullptr, "Orva");
  if (!control) {
    STARTUPINFOA startup = {sizeof startup};
    std::string command = std::string("\"") + argv[1] + "\"";
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
      std::fprintf(stderr, "cannot start %s\n", argv[1]);
      return 1;
    }
    control = WaitForControl(30000);
    CloseSettingsDialog(30000);
  }
  if (!control) {
    std::fprintf(stderr, "no control program window\n");
    return 1;
  }

  QelString path;
  if (!ProxyFilePath(movie, path)) {
    std::fprintf(stderr, "%s: the Real-Time file's path would be too long\n", movie);
    return 1;
  }
  int rc = 0;
  for (size_t at = 0; at < sizes.size(); at += 2) {
    int size = sizes[at] - '0';
    frameSize.Set(std::to_wstring(size).c_str());
    HANDLE file = CreateFileA(path.Text(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    DWORD written = 0;
    WriteFile(file, ProxyPlaceholder, ProxyPlaceholderSize, &written, nullptr);
    CloseHandle(file);
    const double asked = Now();
    Request(control, movie);
    double begun = 0;
    FileState state;
    while (Now() - asked < 1800) {
      state = Look(path.Text());
      if (!begun && state.bytes > ProxyPlaceholderSize) begun = Now();
      if (state.commit == ProxyCommitByte) break;
      Sleep(10);
    }
    const double done = Now();
    if (state.commit != ProxyCommitByte) {
      std::printf("size %d: not committed\n", size);
      rc = 1;
      continue;
    }
    double making = done - (begun ? begun : asked);
    std::printf("size %d: %lld bytes, %.3f s making, %.3f s with the queue's wait\n", size, state.bytes, making,
                done - asked);
  }
  if (started.hProcess) {
    TerminateProcess(started.hProcess, 0);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
  return rc;
}
