// The application object: one per program. The program's own class overrides
// InitInstance, which does the program's work; when it returns false the
// program ends without a message loop of the library's.
#pragma once

#include <windows.h>

class Dialog;

class AppObject {
 public:
  AppObject();
  virtual ~AppObject();
  AppObject(const AppObject&) = delete;
  AppObject& operator=(const AppObject&) = delete;

  // Runs the program: true asks for the library's message loop.
  virtual bool InitInstance() = 0;
  // Ends the program after the message loop; the result is the exit code.
  virtual int ExitInstance() { return 0; }

  HINSTANCE Instance() const { return instance_; }
  const char* CommandLine() const { return commandLine_; }
  // The program's name (its file name without extension), the library's box caption.
  const char* Title() const { return title_; }
  // The window that owns the library's message boxes and modal dialogs.
  HWND MainWindow() const { return mainWindow_; }
  void SetMainWindow(HWND window) { mainWindow_ = window; }

  // The standard help command of the application's message map: nothing to show.
  virtual void OnHelp() {}

  // Called by WinMain: InitInstance, then the message loop when it asks for one.
  int Run(HINSTANCE instance, const char* commandLine, int show);
  // A library's application object: its module (resources, box caption) is
  // the library, which runs no InitInstance of its own.
  void AttachModule(HINSTANCE instance);

 private:
  HINSTANCE instance_ = nullptr;
  const char* commandLine_ = "";
  char title_[MAX_PATH] = "";
  HWND mainWindow_ = nullptr;
};

// The program's one application object (null before it is built).
AppObject* GetApp();
// The module whose resources the library loads.
HINSTANCE AppInstance();

// A message box of the library: caption is the program's title, owner the
// application's main window.
int AppMessageBox(const char* text, UINT type = MB_OK);
