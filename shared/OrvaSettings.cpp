/*
 * Writes the first-run playback settings to the registry and looks up a product's install folder
 * there. WriteOrvaDefaultsIfMissing probes a single value, UseProxy, and lets that decide whether
 * the whole table in WriteDefaults is written. ReadInstallPath goes through the product table to
 * build its key name.
 */
#include "OrvaSettings.h"

#include "ProductTables.h"
#include "RegistryValues.h"

const TCHAR* const SettingQuality = _T("Quality");
const TCHAR* const SettingUseProxy = _T("UseProxy");
const TCHAR* const SettingProxyFrameSize = _T("ProxyFrameSize");
const TCHAR* const SettingManualControl = _T("ManualControl");
const TCHAR* const SettingMarkFrameRed = _T("MarkFrameRed");
const TCHAR* const SettingYuvMarkMode = _T("YuvMarkMode");
const TCHAR* const SettingYuv10BitMode = _T("Yuv10BitMode");
const TCHAR* const SettingProxyHighPriority = _T("ProxyHighPriority");
const TCHAR* const SettingUseComputerRGB = _T("UseComputerRGB");
const TCHAR* const SettingProxyOutputFolder = _T("ProxyOutputFolder");
const TCHAR* const SettingInstallPath = _T("InstallPath");

OrvaSettings::OrvaSettings() : RegistrySettings(OrvaSettingsKey, 0) {}

void OrvaSettings::WriteDefaults() {
  // UseComputerRGB and ProxyOutputFolder get no default here. The table holds addresses of the
  // name constants, hence the dereference in the loop.
  static const struct {
    const TCHAR* const* name;
    int value;
  } kDefaults[] = {
      {&SettingQuality, 0},      {&SettingUseProxy, 1},    {&SettingProxyFrameSize, 2},
      {&SettingManualControl, 1}, {&SettingMarkFrameRed, 1}, {&SettingYuvMarkMode, 0},
      {&SettingYuv10BitMode, 0}, {&SettingProxyHighPriority, 0},
  };
  for (const auto& setting : kDefaults) WriteRegistryInt(*setting.name, setting.value, key_.Text());
}

void WriteOrvaDefaultsIfMissing() {
  QelString useProxy;
  // A non-empty UseProxy ends the call, so values the user has changed are not overwritten on
  // later runs.
  if (*ReadRegistryString(SettingUseProxy, useProxy, OrvaSettingsKey)) return;
  OrvaSettings settings;
  settings.WriteDefaults();
}

const TCHAR* ReadInstallPath(QelString& out, int product) {
  out.Clear();
  const TCHAR* keyName = GetProductKeyName(product);
  if (!keyName) return out.Text();
  QelString key;
  FormatQelString(key, _T("SOFTWARE\\TALVEX\\%s"), keyName);
  TCHAR text[RegistryValueMax + 1];
  DWORD length = 0;
  ReadRegistryValue(HKEY_LOCAL_MACHINE, text, RegistryTypeText, &length, SettingInstallPath, key.Text(),
                    KEY_WOW64_64KEY);
  // length starts at 0 and text is uninitialised, so text is copied only once a length has been
  // reported.
  if (length > 0) out.Assign(text);
  return out.Text();
}
