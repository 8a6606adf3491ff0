// Every byte of a DIF frame outside the compressed video: ID bytes, header,
// subcode with timecode packs, VAUX and AAUX packs, silent audio; and the
// encoder's process-wide timecode.
#pragma once

#include <cstdint>

struct DifTimecodeDigits {
  int hoursTens, hoursUnits, minutesTens, minutesUnits;
  int secondsTens, secondsUnits, framesTens, framesUnits;
  int dropFrame;
};
extern DifTimecodeDigits DifTimecode;

// Per-format constants of the header writer; false for formats never framed.
struct DifFormatConstants {
  bool hdIds;
  int dsf;
  int firstHalfLimit;
  int stype;
};
bool GetDifFormatConstants(int formatIndex, DifFormatConstants& constants);

// ID1 of a block of sequence `sequence` in channel `channel`.
uint8_t DifId1Hd(int sequence, int channel);
uint8_t DifId1Sd(int sequence, int channel);

void WriteDifSequenceHeaders(uint8_t* frame, int channel, int sequence, int formatIndex);
// The same with the given timecode in place of the process-wide one.
void WriteDifSequenceHeaders(uint8_t* frame, int channel, int sequence, int formatIndex,
                             const DifTimecodeDigits& timecode);
void SetDifTimecode(int hours, int minutes, int seconds, int frames, int dropFlag);
void StampDifTimecode(int formatIndex, int dropFlag, uint8_t* frame);
void AdvanceDifTimecode(int formatIndex, int rate);
// Frames per second the timecode of formatIndex counts at a file's integer rate.
int DifTimecodeFramesPerSecond(int formatIndex, int rate);
// Sets the timecode that frame `frame` of a file carries, counted from
// 00:00:00:00 as AdvanceDifTimecode counts: the file's own frame number,
// except in 720p (formats 2 and 4), whose frames come in channel pairs that
// share one timecode, the file starting with a pair.
void SetDifTimecodeForFrame(int formatIndex, int rate, uint32_t frame);
