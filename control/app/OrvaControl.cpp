// OrvaControl: the notification-area program that decodes movies for the
// plug-in and makes Real-Time files. The application object does the work.
#include <windows.h>

#include "AppObject.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  return GetApp() ? GetApp()->Run(instance, commandLine, show) : 1;
}
