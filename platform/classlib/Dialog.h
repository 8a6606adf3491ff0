// A dialog made from a resource template, modeless (Create) or modal
// (DoModal), with a modal loop that can also run on a modeless dialog
// (RunModalLoop), as a program's main window does.
//
// Dispatch: every message goes first to OnWndMsg, which a class overrides to
// see messages before anything else; the base looks the message up in the
// handler table (plain and registered message numbers alike, added with On),
// then gives WM_INITDIALOG, IDOK, IDCANCEL and WM_CLOSE to their virtuals.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class Dialog {
 public:
  using Handler = std::function<LRESULT(WPARAM, LPARAM)>;

  Dialog(int templateId, HWND parent);
  virtual ~Dialog();  // destroys the window when it still exists
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window modeless; visible only when the template says so.
  bool Create();
  // Creates the window and runs it modally; returns the EndDialog result (-1: not created).
  INT_PTR DoModal();
  // Runs a modal loop on the modeless window until EndDialog; the window is
  // not shown by the loop. Returns the EndDialog result.
  int RunModalLoop();
  // Ends a modal loop or a modal dialog; a plain modeless dialog is hidden.
  void EndDialog(int result);
  void DestroyWindow();

  HWND Handle() const { return window_; }
  HWND Item(int id) const { return GetDlgItem(window_, id); }
  int TemplateId() const { return templateId_; }
  bool InModalLoop() const { return inLoop_ && !loopEnded_; }

  // Runs work on the thread that owns the window and waits for it, so other
  // threads never touch the window themselves.
  void RunOnWindowThread(const std::function<void()>& work);

  // Gives the keyboard messages of dialogs to their dialog navigation; true
  // when msg was used up.
  static bool PreTranslate(MSG* msg);

 protected:
  // Adds a handler for a message number (also a registered one); later ones win.
  void On(UINT message, Handler handler);
  // True when handled, with the message's answer in *result.
  virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnClose() { OnCancel(); }
  // WM_COMMAND other than IDOK and IDCANCEL; true when handled.
  virtual bool OnCommand(WORD id, WORD code, HWND control) { return false; }
  // WM_SYSCOMMAND; the default handling runs unless this returns true.
  virtual bool OnSysCommand(UINT id, LPARAM lParam) { return false; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Answer(UINT message, bool handled, LRESULT result);

  int templateId_;
  HWND parent_;
  HWND window_ = nullptr;
  bool modal_ = false;    // made by DoModal
  bool inLoop_ = false;   // RunModalLoop running
  bool loopEnded_ = false;
  int loopResult_ = 0;
  std::vector<std::pair<UINT, Handler>> handlers_;
  // The work RunOnWindowThread hands over: the window runs only this, never a
  // pointer that arrives with the message, which any program could send.
  std::mutex workLock_;
  std::atomic<const std::function<void()>*> pendingWork_{nullptr};
};
