// OrvaControl: the tray program that decodes movies for the plug-in and makes
// Real-Time files. Start-up grows here as the program's parts land.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
