// The harness's "realtime" command: opens a movie with Real-Time files on,
// plays it from the original until the control program has committed its
// Real-Time file (or a time limit passes), then plays the frames from the
// Real-Time file beside the original's and reports rate and likeness.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "SfInterfaces.h"

struct RealTimeOptions {
  std::wstring movie;
  double limitSeconds = 600;
  LONGLONG frames = 30;
  std::vector<double> scales = {1.0};
  std::wstring pngFolder;  // Real-Time frames as PNG when set
  int frameSize = 0;       // ProxyFrameSize for the run (1, 2, 4); 0 keeps the setting
};

// 0 when the file was committed and every frame came from it; 1 otherwise.
int RealTime(ISfReadFileClass* fileClass, const RealTimeOptions& o);
