#include "AppObject.h"

#include "Dialog.h"

namespace {
AppObject* gApp = nullptr;

// The file name of the module at path without its extension. The path is
// text of the system code page, walked by characters: in a double-byte code
// page a character's second byte can be the byte of '\'.
void ModuleTitle(const char* path, char (&title)[MAX_PATH]) {
  const char* name = path;
  for (const char* c = path; *c; c = CharNextA(c))
    if (*c == '\\') name = c + 1;
  lstrcpynA(title, name, MAX_PATH);
  char* dot = nullptr;
  for (char* c = title; *c; c = CharNextA(c))
    if (*c == '.') dot = c;
  if (dot) *dot = '\0';
}
}  // namespace

AppObject::AppObject() { gApp = this; }

AppObject::~AppObject() {
  if (gApp == this) gApp = nullptr;
}

void AppObject::AttachModule(HINSTANCE instance) {
  instance_ = instance;
  char path[MAX_PATH] = "";
  GetModuleFileNameA(instance, path, MAX_PATH);
  ModuleTitle(path, title_);
}

int AppObject::Run(HINSTANCE instance, const char* commandLine, int show) {
  AttachModule(instance);
  commandLine_ = commandLine ? commandLine : "";

  if (!InitInstance()) return ExitInstance();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!Dialog::PreTranslate(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return ExitInstance();
}

AppObject* GetApp() { return gApp; }

HINSTANCE AppInstance() {
  if (gApp && gApp->Instance()) return gApp->Instance();
  return GetModuleHandleA(nullptr);
}

int AppMessageBox(const char* text, UINT type) {
  char caption[MAX_PATH] = "";
  if (gApp && gApp->Title()[0]) {
    lstrcpynA(caption, gApp->Title(), MAX_PATH);
  } else {
    // Before the application runs: the program's file name, as Run would take it.
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    ModuleTitle(path, caption);
  }
  HWND owner = gApp ? gApp->MainWindow() : nullptr;
  return MessageBoxA(owner, text, caption, type);
}
