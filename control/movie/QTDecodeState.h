// The decode cache of the movie readers: up to one group of pictures of
// decoded frames, each slot with the sample it was decoded from, and the
// decompression session that fills them.
#pragma once

#include <cstdint>

#include "DecompressionSession.h"
#include "MovieToolbox.h"
#include "QTHeaderInfo.h"

constexpr int QTCacheSlots = 60;
constexpr int64_t QTEmptyTime = -1000;

struct QTDecodeState {
  Handle slotHandles[QTCacheSlots] = {};
  uint8_t* slotData[QTCacheSlots] = {};
  long slotSize[QTCacheSlots] = {};  // bytes of the compressed sample read into it
  Media slotMedia[QTCacheSlots] = {};
  int currentSlot = 0;  // the slot the tracking callback fills next
  int filledCount = 0;
  int64_t displayTime[QTCacheSlots];
  int64_t decodeTime[QTCacheSlots];
  int64_t nextDecodeTime = 0;
  ICMDecompressionSessionOptionsRef sessionOptions = nullptr;
  ICMDecompressionSessionRef session = nullptr;
  int errorFlag = 0;
  int noFrameFlag = 1;
  int twoBytesPerPixel = 1;
  int slotsAllocated = -1;
  OSType codec = 0;
  int frameHeight = -1;
  int needSession = 1;
  int firstAudioRead = 1;
  // The media the session was made for: another movie's samples need a
  // session made from its own description, even with the same codec.
  Media sessionMedia = nullptr;
  // While a request that takes its picture straight is decoded: where the
  // picture shown at straightTime goes, in YUYV, past the slot. Its slot
  // is then marked given out: it counts as decoded for the group's order,
  // but holds the sample, not the picture, and answers no later request.
  uint8_t* straightFrame = nullptr;
  size_t straightBytes = 0;
  int64_t straightTime = QTEmptyTime;
  bool givenOut[QTCacheSlots] = {};

  QTDecodeState() {
    for (int i = 0; i < QTCacheSlots; ++i) displayTime[i] = decodeTime[i] = QTEmptyTime;
  }
  // Gives every slot up to count a buffer; resets the fill position when
  // slots were added. False when memory ran out.
  bool AllocateSlots(int count);
  void ReleaseSession();
};
