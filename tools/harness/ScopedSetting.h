// A playback setting the harness changes for a run and puts back afterwards.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

class ScopedSetting {
 public:
  explicit ScopedSetting(const wchar_t* name) : name_(name) {
    DWORD size = sizeof old_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, Key(), name, RRF_RT_REG_SZ, nullptr, old_, &size) == ERROR_SUCCESS;
  }
  ~ScopedSetting() {
    if (had_) Set(old_);
    else RegDeleteKeyValueW(HKEY_CURRENT_USER, Key(), name_.c_str());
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
  wchar_t old_[256] = {};
};
