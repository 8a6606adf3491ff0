// The abstract movie reader: QuickTime inside this process (OrvaQT), the
// Real-Time maker's variant (OrvaQTProxyCreation) or the plug-in's client of
// the decoding server. The five operations keep this slot order.
#pragma once

#include <tchar.h>

#include "QTHeaderInfo.h"

// Pixel types of GetFrame: what the decoded 4:2:2 frame is converted to.
enum QTPixelType : int {
  QTPixelV210 = 1,       // 10-bit 4:2:2, 16 bytes per 6 pixels
  QTPixelYuyv = 2,       // 4:2:2 as Y0, Cb, Y1, Cr
  QTPixelBgrBottomUp = 3 // 24-bit B, G, R, last row first, decimated
};

// The longest path, in bytes of 8-bit text, that the movie readers open: it
// becomes a length-prefixed string. The plug-in sends a longer one in a
// shorter form.
constexpr int QTMoviePathMax = 255;

class QTBase {
 public:
  // Disposes of the open movie.
  virtual void Close() = 0;
  // Decodes frame frameNumber and converts it into buffer; convHeight may be
  // negative (its magnitude is the row count). Returns the byte count (also
  // stored in *byteCount on success), 0 on failure.
  virtual int GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth,
                       int convHeight, int srcWidth, int srcHeight, int* byteCount,
                       int markMode) = 0;
  // Reads sampleFrames frames of 16-bit little-endian interleaved sound.
  virtual bool ReadAudioTracks(int sampleFrames, int channels, unsigned char* output,
                               unsigned int* byteCount) = 0;
  // Opens the movie and fills the header record: 1 = ok, 0 = failure.
  virtual int ReadHeaders(const TCHAR* path) = 0;
  // Moves the audio read position to a sample frame.
  virtual bool SetAudioTrackPointers(long firstSampleFrame) = 0;

  // After the five operations, so that their slots stay 0 to 4.
  virtual ~QTBase() = default;
  // The header record that the reader embeds and its ReadHeaders fills.
  virtual const QTHeaderInfo& HeaderInfo() const = 0;
};
