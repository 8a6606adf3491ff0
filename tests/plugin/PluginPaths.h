// Where the built plug-in and harness lie, as Windows paths (wine shows the
// Linux file system as drive Z:).
#pragma once

#include <string>

inline std::wstring WindowsPath(const char* unixPath) {
  std::wstring path = L"Z:";
  for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}
inline std::wstring PluginDllPath() { return WindowsPath(ORVA_PLUGIN_DLL); }
inline std::wstring HarnessPath() { return WindowsPath(ORVA_HARNESS_EXE); }
