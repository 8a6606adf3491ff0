// The settings dialog's Advanced page: Real-Time and render options, the
// output folder and the switch of the plug-in in the host.
#pragma once

#include <windows.h>

#include "QelDialog.h"

constexpr int AdvancedPageId = 2;
// The folder text Apply reads, terminator included: at most 254 characters are stored.
constexpr int ProxyFolderBuffer = 255;

class DlgOptionsAdvanced : public QelDialog {
 public:
  DlgOptionsAdvanced(HINSTANCE instance, const char* templateName, HWND parent, int id);

  INT_PTR OnInitDialog() override;
  void OnCommand(int controlId) override;
  bool Apply() override;

 private:
  void ShowPluginState();
};
