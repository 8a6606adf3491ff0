// A setting of the control program and plug-in that a tool changes for a run
// and puts back afterwards: its old data and type as they were, or its
// absence.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

class ScopedSetting {
 public:
  explicit ScopedSetting(const wchar_t* name) : name_(name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, Key(), name, RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr, &size) !=
        ERROR_SUCCESS)
      return;
    old_.resize(size);
    had_ = RegGetValueW(HKEY_CURRENT_USER, Key(), name, RRF_RT_ANY | RRF_NOEXPAND, &type_, old_.data(), &size) ==
           ERROR_SUCCESS;
    old_.resize(size);
  }
  ~ScopedSetting() {
    if (had_)
      RegSetKeyValueW(HKEY_CURRENT_USER, Key(), name_.c_str(), type_, old_.data(), static_cast<DWORD>(old_.size()));
    else
      RegDeleteKeyValueW(HKEY_CURRENT_USER, Key(), name_.c_str());
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

  void Set(const wchar_t* text) const {
    RegSetKeyValueW(HKEY_CURRENT_USER, Key(), name_.c_str(), REG_SZ, text,
                    static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
  static const wchar_t* Key() { return L"SOFTWARE\\TALVEX\\Orva"; }

 private:
  std::wstring name_;
  bool had_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> old_;
};
