// The About box.
#pragma once

#include "Dialog.h"

class CAboutDlg : public Dialog {
 public:
  explicit CAboutDlg(HWND parent);
};

// Runs the About box modally, owned by the quality window.
void ShowAboutBox();
