#include "AppObject.h"

#include <cstring>

#include "Dialog.h"

namespace {
AppObject* gApp = nullptr;
}

AppObject::AppObject() { gApp = this; }

AppObject::~AppObject() {
  if (gApp == this) gApp = nullptr;
}

void AppObject::AttachModule(HINSTANCE instance) {
  instance_ = instance;
  char path[MAX_PATH] = "";
  GetModuleFileNameA(instance, path, MAX_PATH);
  const char* name = std::strrchr(path, '\\');
  name = name ? name + 1 : path;
  lstrcpynA(title_, name, MAX_PATH);
  if (char* dot = std::strrchr(title_, '.')) *dot = '\0';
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
    const char* name = std::strrchr(path, '\\');
    lstrcpynA(caption, name ? name + 1 : path, MAX_PATH);
    if (char* dot = std::strrchr(caption, '.')) *dot = '\0';
  }
  HWND owner = gApp ? gApp->MainWindow() : nullptr;
  return MessageBoxA(owner, text, caption, type);
}
