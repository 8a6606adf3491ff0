// The progress dialog of the Real-Time file being made. The maker's thread
// feeds it; every window operation is carried out on the UI thread.
#pragma once

#include "Dialog.h"
#include "ProxyProgress.h"

extern const char* const StopRealTimeQuestion;  // "Stop Orva Real-Time file creation?"

class CCorvalinProgressDlg : public Dialog, public ProxyProgress {
 public:
  // Creates the window modeless and hidden; sets gProgressDlg.
  explicit CCorvalinProgressDlg(HWND parent);
  ~CCorvalinProgressDlg() override;

  // Caption := text, bar := percent, repainted at once.
  void SetProgress(const char* text, int percent) override;
  // SW_SHOW or SW_HIDE from any thread.
  void Show(int command) override;

 protected:
  void OnClose() override;
};

extern CCorvalinProgressDlg* gProgressDlg;
