// The movie reader over the movie toolbox, inside the calling process: the
// decoding server's readers and the Real-Time maker's reader.
#pragma once

#include <tchar.h>

#include <cstdint>

#include "MovieToolbox.h"
#include "QTBase.h"
#include "QTDecodeState.h"
#include "QelMutex.h"

// Serialises every toolbox operation of the readers on video (headers,
// frames, closing) between the server and the maker's thread.
extern QelMutex DecodeMutex;

constexpr int QTGopScanSamples = 60;
constexpr int QTDecodeWaitMs = 10;
constexpr int QTDecodeWaitTries = 500;
// Most decoder threads of the maker's session.
constexpr uint32_t QTMakerDecodeThreadsMax = 16;

extern const char* const QTReaderCaption;      // "Talvex Orva"
extern const char* const QTOldVersionFormat;   // the version box's text, with %s
extern const char* const QTNoVideoText;        // "No Video in Movie"
extern const char* const QTGopWarningText;
extern const char* const QTDecodeFailedText;   // "MyGetMediaSample return false"

class OrvaQT : public QTBase {
 public:
  OrvaQT();
  ~OrvaQT() override;
  OrvaQT(const OrvaQT&) = delete;
  OrvaQT& operator=(const OrvaQT&) = delete;

  void Close() override;
  int GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth, int convHeight,
               int srcWidth, int srcHeight, int* byteCount, int markMode) override;
  bool ReadAudioTracks(int sampleFrames, int channels, unsigned char* output,
                       unsigned int* byteCount) override;
  int ReadHeaders(const TCHAR* path) override;
  bool SetAudioTrackPointers(long firstSampleFrame) override;
  virtual QTDecodeState* GetDecodeState();
  const QTHeaderInfo& HeaderInfo() const override { return header_; }

  int GopLength() const { return gopLength_; }
  int64_t VideoSampleDuration() const { return videoSampleDuration_; }
  int AudioSampleDuration() const { return audioSampleDuration_; }

 protected:
  void CloseMovie();
  // Whether a request for a whole frame in YUYV has its picture packed
  // straight into the caller's frame rather than into the cache first.
  virtual bool TakesPicturesStraight() const { return false; }
  // The decoder threads of a session this reader makes: 0, the decoder's own
  // choice (one per processor and one more).
  virtual uint32_t DecodeThreads() const { return 0; }
  bool Decode(QTDecodeState* state, int frameNumber, int srcWidth, int srcHeight, int* slot);
  bool CopySoundFromMovie(long framesWanted, long* framesRead);

  QTHeaderInfo header_ = {};
  short movieRefNum_ = 0;
  Movie movie_ = nullptr;
  Media videoMedia_ = nullptr;
  Media soundMedia_ = nullptr;
  int gopLength_ = 0;
  OSType codec_ = 0;
  int64_t videoSampleDuration_ = 0;
  int64_t videoTimeScale_ = 0;
  int64_t videoDuration_ = 0;
  int audioSampleDuration_ = 1;
  int audioPosition_ = 0;
  Handle audioWork_ = nullptr;
  char path_[260] = {};
  // The video sample description, kept for the decompression session.
  SampleDescriptionHandle videoDescription_ = nullptr;
};

// The Real-Time maker's reader: the same, with a decode cache of its own.
// The maker asks for each frame once, whole and in YUYV: its picture goes
// straight into the maker's frame, one pass over it instead of two. Between
// frames the maker's thread packs, hands over and writes while the decoder
// waits for the next sample: twice as many decoder threads as processors
// keep them busy meanwhile.
class OrvaQTProxyCreation : public OrvaQT {
 public:
  QTDecodeState* GetDecodeState() override;

 protected:
  bool TakesPicturesStraight() const override { return true; }
  uint32_t DecodeThreads() const override;
};
