/*
 * Keeps the quality window, whose click flips the stored quality and updates two pictures and the
 * tray icon. The constructor registers its handlers before Create, because OnInitDialog already
 * runs inside that call. Pieces of a path gather in pathBuffer_ until the start message puts the
 * finished text into the proxy queue. One timer opens the settings dialog a single time, then a
 * second one drives the queue.
 */
#include "CCorvalin2Dlg.h"

#include <cstdlib>

#include "AboutDlg.h"
#include "AppObject.h"
#include "ConfigureDialog.h"
#include "ControlStatics.h"
#include "Menu.h"
#include "MessageBoxes.h"
#include "OrvaServerHost.h"
#include "OrvaSettings.h"
#include "ProcessorTest.h"
#include "ProxyQueue.h"
#include "RegistryValues.h"
#include "Resources.h"
#include "SmallTools.h"
#include "resource.h"

namespace {

constexpr int WindowsVista = 60;

// Admits registered messages from processes of lower integrity through the
// system's ChangeWindowMessageFilter, where the system has it.
class CallChangeWindowMessageFilterClass {
 public:
  // The load takes a reference that the destructor gives back, so a function address found in
  // Admit stays valid while this object lives.
  explicit CallChangeWindowMessageFilterClass(const char* moduleName) : module_(LoadLibraryA(moduleName)) {}
  ~CallChangeWindowMessageFilterClass() {
    if (module_) FreeLibrary(module_);
  }
  bool Loaded() const { return module_ != nullptr; }
  // Needs Loaded() to be true. The function is looked up at run time, because a static import
  // would keep the program from starting on a Windows that lacks it.
  void Admit(UINT message) {
    using Filter = BOOL(WINAPI*)(UINT, DWORD);
    auto filter = reinterpret_cast<Filter>(
        reinterpret_cast<void*>(GetProcAddress(module_, "ChangeWindowMessageFilter")));
    if (!filter) {
      ShowSystemError("ChangeWindowMessagFilter", 0);
      return;
    }
    filter(message, MSGFLT_ADD);
  }

 private:
  HMODULE module_;
};

}  // namespace

CCorvalin2Dlg::CCorvalin2Dlg(HWND parent)
    : Dialog(IDD_QUALITY_WINDOW, parent), tray_(new SysTrayHandler) {
  // Loaded ahead of Create(), since OnInitDialog hands it to the window.
  icon_ = LoadIconResource(IDI_ORVA);
  On(WM_QUERYDRAGICON, [this](WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(icon_); });
  On(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) {
    ToggleQuality();
    return LRESULT(0);
  });
  On(WM_TIMER, [this](WPARAM id, LPARAM) { return OnTimer(id); });
  // Registered message numbers are known only at run time, so they are table entries here and
  // could not be case labels.
  On(RequestMessageNumber(OrvaNewPath), [this](WPARAM w, LPARAM l) {
    pathBuffer_.NewPath(static_cast<uint32_t>(w), static_cast<uint32_t>(l));
    return LRESULT(0);
  });
  On(RequestMessageNumber(OrvaAddToPath), [this](WPARAM w, LPARAM l) {
    pathBuffer_.AddToPath(static_cast<uint32_t>(w), static_cast<uint32_t>(l));
    return LRESULT(0);
  });
  On(RequestMessageNumber(OrvaStartMakingProxy), [this](WPARAM, LPARAM) {
    addToProxyQueue(pathBuffer_.Text());
    return LRESULT(0);
  });
  On(ServerMessageNumber(), [](WPARAM w, LPARAM l) {
    ProgramServerHost().Dispatch(w, l);
    return LRESULT(0);
  });
  Create();
}

CCorvalin2Dlg::~CCorvalin2Dlg() {
  if (Handle()) KillTimer(Handle(), ProxyQueueTimer);
  // Reset by hand, because members are otherwise destroyed after this body, when DestroyWindow has
  // already run.
  tray_.reset();
  DestroyWindow();
}

// A failed registration gives the number 0, which is also WM_NULL; the zero test keeps such
// messages from matching.
bool CCorvalin2Dlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Ahead of every handler, and answered as not handled.
  if (message == ProgramInstance().message && message != 0) {
    if (wParam == SingleInstanceOpenSettings) OpenConfigureDialog(Handle());
    return false;
  }
  // Minimised, the window draws its icon; otherwise the dialog paints itself.
  if (message == WM_PAINT && IsIconic(Handle())) {
    *result = OnPaint();
    return true;
  }
  return Dialog::OnWndMsg(message, wParam, lParam, result);
}

BOOL CCorvalin2Dlg::OnInitDialog() {
  Dialog::OnInitDialog();
  HMENU systemMenu = Menu::SystemMenu(Handle());
  std::string about = LoadResourceString(IDS_ABOUT);
  std::string configure = LoadResourceString(IDS_CONFIGURE);
  if (systemMenu && !about.empty()) {
    Menu::AppendSeparator(systemMenu);
    Menu::AppendItem(systemMenu, ID_SYS_ABOUT, about.c_str());
  }
  if (systemMenu && !configure.empty()) {
    Menu::AppendSeparator(systemMenu);
    Menu::AppendItem(systemMenu, ID_SYS_CONFIGURE, configure.c_str());
  }
  SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  tray_->Setup(this, [this] { ShowQuality(-1); });
  if (GetWindowsVersion() >= WindowsVista) AdmitRequestMessages();
  if (!ProcessorPasses()) {
    AppMessageBox(ProcessorFailText, MB_OK);
    std::exit(0);  // the static objects still end in order
  }
  // The settings dialog waits for this timer, so its modal run does not hold up Create().
  SetTimer(Handle(), ConfigureTimer, TimerPeriodMs, nullptr);
  return TRUE;
}

// The filter applies to the whole process, so the library reference can be dropped once the five
// numbers are added.
void CCorvalin2Dlg::AdmitRequestMessages() {
  CallChangeWindowMessageFilterClass filter("user32.dll");
  if (!filter.Loaded()) return;
  for (RequestMessageIndex which : {OrvaNewPath, OrvaAddToPath, OrvaNewFileName, OrvaAddToFileName, OrvaStartMakingProxy})
    filter.Admit(RequestMessageNumber(which));
}

void CCorvalin2Dlg::OnOK() { EndDialog(IDOK); }

// Cancelling only hides the window, which must go on receiving requests and timer ticks.
void CCorvalin2Dlg::OnCancel() { ShowWindow(Handle(), SW_HIDE); }

bool CCorvalin2Dlg::OnSysCommand(UINT id, LPARAM) {
  // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
  // compares as 0x0010.
  if ((id & 0xFFF0) == ID_SYS_ABOUT) ShowAboutBox();
  if (id == ID_SYS_CONFIGURE) {
    OpenConfigureDialog(Handle());
    return true;
  }
  return false;
}

LRESULT CCorvalin2Dlg::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Handle(), &paint);
  SendMessageA(Handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(Handle(), &client);
  int iconWidth = GetSystemMetrics(SM_CXICON), iconHeight = GetSystemMetrics(SM_CYICON);
  // The + 1 rounds an odd remainder up: a client 35 wide with a 32 wide icon gives (35 - 32 + 1) /
  // 2 = 2.
  int x = (client.right - client.left - iconWidth + 1) / 2;
  int y = (client.bottom - client.top - iconHeight + 1) / 2;
  DrawIcon(dc, x, y, icon_);
  EndPaint(Handle(), &paint);
  return 0;
}

LRESULT CCorvalin2Dlg::OnTimer(UINT_PTR id) {
  if (id == ConfigureTimer) {
    // Stopped before the modal dialog pumps messages, or it would fire again every 2000 ms while
    // the dialog is open. Queue ticks start once the call returns.
    KillTimer(Handle(), ConfigureTimer);
    OpenConfigureDialog(Handle());
    SetTimer(Handle(), ProxyQueueTimer, TimerPeriodMs, nullptr);
  } else if (id == ProxyQueueTimer) {
    ProxyQueueTimerTick();
  }
  return 0;
}

void CCorvalin2Dlg::ShowQuality(int value) {
  if (value == -1) value = ReadRegistryInt(SettingQuality, OrvaSettingsKey);
  ShowWindow(Item(IDC_QUALITY_HIGH), value == 1 ? SW_SHOW : SW_HIDE);
  ShowWindow(Item(IDC_QUALITY_LOW), value == 0 ? SW_SHOW : SW_HIDE);
  tray_->SelectIcon(value);
}

// Any stored value but 1 becomes 1: 0 gives 1, 7 gives 1, and 1 gives 0.
void CCorvalin2Dlg::ToggleQuality() {
  int quality = ReadRegistryInt(SettingQuality, OrvaSettingsKey) != 1 ? 1 : 0;
  ShowQuality(quality);
  WriteRegistryInt(SettingQuality, quality, OrvaSettingsKey);
}
