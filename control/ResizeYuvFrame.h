// The Real-Time maker's scaler: a 4:2:2 frame (Y0, Cb, Y1, Cr, two bytes a
// pixel) scaled in place to the coded size of a DV-family format.
#pragma once

#include <cstdint>

// Scales the width x height frame in buffer to CodedWidth(formatIndex) x
// Lines(formatIndex), bilinear in 16.16 fixed point. The buffer must hold
// the larger of the two frames. False when the format names no DV-family
// frame, the source size is not positive or the work buffer cannot be had.
bool ResizeYuvFrame(uint8_t* buffer, int formatIndex, int width, int height);
// The same to any even output width and any height (the maker uses it for
// sources its formats do not know).
bool ResizeYuvFrameTo(uint8_t* buffer, int outWidth, int outLines, int width, int height);
