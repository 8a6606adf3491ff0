// A tiny program for the support's own checks: shows one message box with
// the caption and text of its two arguments and exits with the button id.
#include <windows.h>

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) return 100;
  return MessageBoxW(nullptr, argv[2], argv[1], MB_OKCANCEL);
}
