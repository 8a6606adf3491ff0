// The registered window messages that carry a Real-Time request from the
// plug-in to the control program. Both programs register all ten, in this
// order, among their static objects.
#pragma once

#include <windows.h>

enum RequestMessageIndex {
  CorvalinNewPath,
  CorvalinAddToPath,
  CorvalinNewFileName,
  CorvalinAddToFileName,
  CorvalinStartMakingProxy,
  OrvaNewPath,
  OrvaAddToPath,
  OrvaNewFileName,
  OrvaAddToFileName,
  OrvaStartMakingProxy,
  RequestMessageCount
};

extern const char* const RequestMessageNames[RequestMessageCount];

// Registers the ten messages when built.
struct RequestMessages {
  RequestMessages();
  UINT numbers[RequestMessageCount];
};
