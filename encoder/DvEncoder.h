// The DV encoder's entries: one picture into one DIF frame of FormatIndex
// 1-4 (DVCPRO HD) or 5-10 (DV25, DVCPRO 25, DVCPRO50).
#pragma once

#include <cstdint>

// height > 0: rows stored bottom-up; < 0: top-down. The picture holds at
// least Lines rows of CodedWidth pixels (or the display width for HD, which
// is first reduced into `stretch`).
void EncodeHdFrame(uint8_t* dif, uint8_t* stretch, const uint8_t* source, int width, int height, int yuvInput,
                   int unused7, int formatIndex, int frameNumber, int bytesPerPixel, int mirror,
                   int quantiserSearch);
void EncodeSdFrame(uint8_t* dif, uint8_t* stretch, const uint8_t* source, int width, int height, int yuvInput,
                   int unused7, int formatIndex, int frameNumber, int bytesPerPixel, int mirror,
                   int quantiserSearch);

// A frame coded in shares on the caller's own threads. Share w of `shares`
// is what worker w of that many codes in the entries above, every channel
// pass of it, with the context given; the entries use EncoderHdPool[w] and
// Encoder50Pool[w]. The DVCPRO HD quantiser search starts from the
// context's last quantisers, so a context that codes its share of each
// frame in frame order gives the entries' bytes with WorkerCount == shares.
// The source is already at the coded width (no stretch pass); height > 0
// means rows stored bottom-up, as above. The shares write only video blocks:
// WriteEncodedFrameHeaders writes the rest of the frame, and nothing here
// touches the process-wide timecode or HdPairCounter. `channelPair` (0 or
// 1) is the 720p frame's pair, HdPairCounter & 1 in the entries.
class EncoderHd;
class Encoder50;
struct DifTimecodeDigits;
// Builds the encoder's tables (and reads the worker count) once, as the
// entries do on first use; call before coding shares on other threads.
void PrepareEncoderTables(int formatIndex);
void EncodeHdFrameShare(EncoderHd& context, uint8_t* dif, const uint8_t* source, int width, int height,
                        int yuvInput, int formatIndex, int channelPair, int share, int shares, int bytesPerPixel,
                        int quantiserSearch);
void EncodeSdFrameShare(Encoder50& context, uint8_t* dif, const uint8_t* source, int width, int height,
                        int yuvInput, int formatIndex, int share, int shares, int bytesPerPixel,
                        int quantiserSearch);
// The DIF headers, subcode, VAUX and audio blocks the entries write around
// the coded video, with the given timecode.
void WriteEncodedFrameHeaders(uint8_t* dif, int formatIndex, int channelPair, const DifTimecodeDigits& timecode);
// What the entries do to the process-wide DIF timecode after each frame.
void AdvanceEncodedFrameTimecode(int formatIndex);

unsigned HdEncodeThreadProc(int worker);
unsigned SdEncodeThreadProc(int worker);

struct EncodeJob {
  int firstUnit, lastUnit;
  int channelPass;
  int unused;
  const uint8_t* source;
  uint8_t* dif;
  int bottomUp, height, width, bytesPerPixel, yuvInput, formatIndex, quantiserSearch;
};
extern EncodeJob HdEncodeJob[32];
extern EncodeJob SdEncodeJob[32];
extern int HdPairCounter;

constexpr int VideoSegmentsPerSequence = 27;
