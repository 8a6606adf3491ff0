// The application object: the whole program runs inside InitInstance.
#pragma once

#include "AppObject.h"

class CCorvalin2App : public AppObject {
 public:
  // Always false: the library runs no message loop of its own.
  bool InitInstance() override;
};
