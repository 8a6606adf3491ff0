/*
 * Ties a dialog window to a C++ object and routes its messages there. WM_INITDIALOG brings the
 * object's address, which DialogProc keeps in DWLP_USER; later messages find the object by it, go
 * through OnWndMsg, and Answer turns the outcome into what a dialog procedure must return.
 * Modeless windows are also listed process-wide, so that a message loop calling PreTranslate gives
 * them keyboard navigation. Other threads reach the window through RunOnWindowThread.
 */
#include "Dialog.h"

#include <algorithm>
#include <mutex>

#include "AppObject.h"

namespace {

// Modeless dialogs of the process, for keyboard navigation in any loop.
std::mutex gDialogsLock;
std::vector<HWND> gModeless;

// Carries RunOnWindowThread's work to the window's thread.
UINT WorkMessage() {
  static const UINT message = RegisterWindowMessageA("ClassLib Run On Window Thread");
  return message;
}

void AddModeless(HWND window) {
  std::lock_guard<std::mutex> hold(gDialogsLock);
  gModeless.push_back(window);
}

void RemoveModeless(HWND window) {
  std::lock_guard<std::mutex> hold(gDialogsLock);
  gModeless.erase(std::remove(gModeless.begin(), gModeless.end(), window), gModeless.end());
}

}  // namespace

Dialog::Dialog(int templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog() { DestroyWindow(); }

bool Dialog::Create() {
  // window_ is already set while OnInitDialog runs, since DialogProc stores it before
  // CreateDialogParamA returns.
  if (window_) return true;
  HWND window = CreateDialogParamA(AppInstance(), MAKEINTRESOURCEA(templateId_), parent_,
                                   DialogProc, reinterpret_cast<LPARAM>(this));
  if (!window) return false;
  window_ = window;
  AddModeless(window);
  return true;
}

INT_PTR Dialog::DoModal() {
  modal_ = true;
  HWND owner = parent_;
  if (!owner && GetApp()) owner = GetApp()->MainWindow();
  INT_PTR result = DialogBoxParamA(AppInstance(), MAKEINTRESOURCEA(templateId_), owner, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  modal_ = false;
  window_ = nullptr;
  return result;
}

int Dialog::RunModalLoop() {
  if (!window_) return -1;
  inLoop_ = true;
  loopEnded_ = false;
  MSG msg;
  while (!loopEnded_) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT belongs to the outer loop; pass it on.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      // Reached on WM_QUIT and on a GetMessageA error alike, so the caller sees IDABORT for both.
      loopResult_ = IDABORT;
      break;
    }
    if (!PreTranslate(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  inLoop_ = false;
  return loopResult_;
}

void Dialog::EndDialog(int result) {
  if (!window_) return;
  if (modal_) {
    ::EndDialog(window_, result);
  } else if (inLoop_) {
    // GetMessageA can run a handler for a sent message without returning, so setting the flag
    // alone might leave the loop asleep.
    loopResult_ = result;
    loopEnded_ = true;
    PostMessageA(window_, WM_NULL, 0, 0);  // wakes the loop
  } else {
    ShowWindow(window_, SW_HIDE);
  }
}

void Dialog::DestroyWindow() {
  if (!window_) return;
  HWND window = window_;
  RemoveModeless(window);
  // Cut before the window goes: the messages of its destruction then find no object, which matters
  // when the destructor calls this and the derived part is already gone.
  SetWindowLongPtrA(window, DWLP_USER, 0);
  window_ = nullptr;
  if (!modal_) ::DestroyWindow(window);
}

void Dialog::RunOnWindowThread(const std::function<void()>& work) {
  // On the window's own thread the work runs directly and takes no lock, so work may call this
  // again without a deadlock. Without a window the work is dropped.
  if (!window_ || GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId()) {
    if (window_) work();
    return;
  }
  // SendMessage waits until the owner thread has run it, also from inside
  // that thread's modal loops and message boxes.
  std::lock_guard<std::mutex> hold(workLock_);
  pendingWork_ = &work;
  SendMessageA(window_, WorkMessage(), 0, 0);
  pendingWork_ = nullptr;
}

bool Dialog::PreTranslate(MSG* msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  HWND top = GetAncestor(msg->hwnd, GA_ROOT);
  {
    // Released before IsDialogMessageA, which can run handlers that create or destroy a dialog and
    // so take this same lock.
    std::lock_guard<std::mutex> hold(gDialogsLock);
    if (std::find(gModeless.begin(), gModeless.end(), top) == gModeless.end()) return false;
  }
  return IsDialogMessageA(top, msg) != FALSE;
}

void Dialog::On(UINT message, Handler handler) {
  handlers_.emplace_back(message, std::move(handler));
}

bool Dialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Searched from the back, so the latest handler wins. One added for WM_COMMAND or WM_INITDIALOG
  // replaces the virtuals below. Number 0 is left out because a failed registration yields 0,
  // which is also WM_NULL, the message EndDialog posts.
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
    if (it->first == message && message != 0) {
      *result = it->second(wParam, lParam);
      return true;
    }
  }
  switch (message) {
    case WM_INITDIALOG:
      *result = OnInitDialog();
      return true;
    case WM_COMMAND: {
      WORD id = LOWORD(wParam);
      if (id == IDOK) {
        OnOK();
      } else if (id == IDCANCEL) {
        OnCancel();
      } else if (!OnCommand(id, HIWORD(wParam), reinterpret_cast<HWND>(lParam))) {
        return false;
      }
      *result = 0;
      return true;
    }
    case WM_CLOSE:
      OnClose();
      *result = 0;
      return true;
    case WM_SYSCOMMAND:
      // The id arrives unmasked, and the system uses its low four bits: an override should compare
      // id & 0xFFF0, as 0xF012 stands for SC_MOVE, 0xF010.
      if (!OnSysCommand(static_cast<UINT>(wParam), lParam)) return false;
      *result = 0;
      return true;
    default:
      return false;
  }
}

INT_PTR Dialog::Answer(UINT message, bool handled, LRESULT result) {
  if (!handled) return FALSE;
  switch (message) {
    // These answer through the procedure's own result.
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return static_cast<INT_PTR>(result);
    default:
      // The procedure's own result only says "handled" here; the system takes the real answer from
      // this slot.
      SetWindowLongPtrA(window_, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    self->window_ = window;
  } else {
    // Null for messages that come before WM_INITDIALOG, such as WM_SETFONT, and after
    // DestroyWindow; those get the default handling.
    self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  }
  if (!self) return FALSE;
  if (message == WorkMessage() && message != 0) {
    // Only what this process handed over; a stray message finds nothing.
    const std::function<void()>* work = self->pendingWork_;
    // InSendMessage is false for a posted copy, so work runs only while a sending thread is
    // waiting.
    if (work && InSendMessage()) (*work)();
    return TRUE;
  }
  // The last message a window gets. It covers windows destroyed other than through DestroyWindow,
  // and never reaches OnWndMsg.
  if (message == WM_NCDESTROY) {
    RemoveModeless(window);
    self->window_ = nullptr;
    return FALSE;
  }
  LRESULT result = 0;
  bool handled = self->OnWndMsg(message, wParam, lParam, &result);
  return self->Answer(message, handled, result);
}
