// The Real-Time maker's scaler: a 4:2:2 frame (Y0, Cb, Y1, Cr, two bytes a
// pixel) scaled in place to the coded size of a DV-family format.
#pragma once

#include <cstdint>

// Scales the width x height frame in buffer to CodedWidth(formatIndex) x
// Lines(formatIndex), bilinear in 16.16 fixed point. The buffer must hold
// the larger of the two frames. False when the format names no DV-family
// frame, the source size is not positive or the work buffer cannot be had.
bool ResizeYuvFrame(uint8_t* buffer, int formatIndex, int width, int height);
// Output lines [firstLine, endLine) of such a frame at any even output width
// and any height, so that threads can share one: `work` holds
// ResizeYuvWorkLines(...) lines of outWidth x 2 bytes, and nothing is shared
// between calls. The destination may be the source only when the lines are
// all of the frame's (the horizontal pass reads every source line before
// the vertical pass writes).
bool ResizeYuvLinesInto(uint8_t* destination, const uint8_t* source, int outWidth, int outLines, int width,
                        int height, int firstLine, int endLine, uint8_t* work);
// The source lines output lines [firstLine, endLine) are made from.
int ResizeYuvWorkLines(int outLines, int height, int firstLine, int endLine);
