// A stand-in control program for the installer tests: it notes how it was
// started in "started.txt" beside itself and ends.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  std::string note = std::string(path) + "\n" + GetCommandLineA() + "\n";
  std::string notePath(path);
  notePath.resize(notePath.rfind('\\') + 1);
  notePath += "started.txt";
  // Written whole under a temporary name, then renamed: a waiting test never
  // reads half a note.
  std::string partial = notePath + ".part";
  HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &written, nullptr);
  CloseHandle(file);
  return MoveFileExA(partial.c_str(), notePath.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
