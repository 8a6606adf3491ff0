// The quality window: a tiny topmost dialog titled "Orva" that shows the
// playback mode and toggles it when clicked, and the program's mailbox for
// the plug-in's messages and the single-instance message.
#pragma once

#include <memory>

#include "Dialog.h"
#include "ProxyPathBuffer.h"
#include "SysTrayHandler.h"

constexpr UINT_PTR ConfigureTimer = 100;
constexpr UINT_PTR ProxyQueueTimer = 200;
constexpr UINT TimerPeriodMs = 2000;

class CCorvalin2Dlg : public Dialog {
 public:
  // Creates the window modeless and hidden; OnInitDialog runs meanwhile.
  explicit CCorvalin2Dlg(HWND parent);
  ~CCorvalin2Dlg() override;

  // -1 reads Quality first; 1 shows the source-movie picture, 0 the
  // Real-Time one, any other value neither.
  void ShowQuality(int value);
  void ToggleQuality();

  SysTrayHandler& Tray() { return *tray_; }
  ProxyPathBuffer& PathBuffer() { return pathBuffer_; }

 protected:
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnSysCommand(UINT id, LPARAM lParam) override;

 private:
  LRESULT OnPaint();
  LRESULT OnTimer(UINT_PTR id);
  void AdmitRequestMessages();

  std::unique_ptr<SysTrayHandler> tray_;  // goes before the window does
  HICON icon_ = nullptr;
  ProxyPathBuffer pathBuffer_;
};
