/*
 * Frees the GDI bitmap and memory DC where they exist.
 */
#include "Slate.h"

Slate::~Slate() {
  if (bitmap_) DeleteObject(bitmap_);
  if (memoryDc_) DeleteDC(memoryDc_);
}
