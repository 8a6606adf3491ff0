// The product's playback and Real-Time settings under HKEY_CURRENT_USER
// "SOFTWARE\TALVEX\Orva", and the install folder under HKEY_LOCAL_MACHINE.
// Readers go to the registry on every use; nothing is cached.
#pragma once

#include "Preferences.h"

// Value names of the settings.
extern const TCHAR* const SettingQuality;
extern const TCHAR* const SettingUseProxy;
extern const TCHAR* const SettingProxyFrameSize;
extern const TCHAR* const SettingManualControl;
extern const TCHAR* const SettingMarkFrameRed;
extern const TCHAR* const SettingYuvMarkMode;
extern const TCHAR* const SettingYuv10BitMode;
extern const TCHAR* const SettingProxyHighPriority;
extern const TCHAR* const SettingUseComputerRGB;
extern const TCHAR* const SettingProxyOutputFolder;
// Under HKLM "SOFTWARE\TALVEX\<product key name>", read in the 64-bit view.
extern const TCHAR* const SettingInstallPath;

class OrvaSettings : public RegistrySettings {
 public:
  OrvaSettings();
  ~OrvaSettings() = default;
  // The eight first-run values; failures are ignored.
  void WriteDefaults() override;
};

// The install folder of a product (ProductTables.h), read in the 64-bit
// registry view; empty when missing.
const TCHAR* ReadInstallPath(QelString& out, int product);

// The first-run writer: all eight defaults when UseProxy is missing or empty.
void WriteOrvaDefaultsIfMissing();
