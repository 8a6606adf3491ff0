// Drawing state of a burn-in slate; the MXF reader keeps some, nothing in
// this system draws one.
#pragma once

#include <windows.h>

#include "QelMap.h"
#include "ZorFont.h"

class Slate {
 public:
  Slate() = default;
  virtual ~Slate();
  Slate(const Slate&) = delete;
  Slate& operator=(const Slate&) = delete;

  ZorFont& Font() { return font_; }
  QelMap& Fields() { return fields_; }

 private:
  ZorFont font_;
  HDC memoryDc_ = nullptr;  // made only for drawing
  HBITMAP bitmap_ = nullptr;
  // Layout values kept from the original record; their drawing roles are
  // not used here.
  int state_[3] = {0, 0, 0};
  int margins_[4] = {20, 20, 20, 20};
  int layout_[4] = {40, 100, 20, 0};
  QelMap fields_;
};
