// The movie back end: the read file's source movie, decoded by the control
// program through the bridge client.
#pragma once

#include <windows.h>

#include <cstdint>

#include "COrvaFile.h"
#include "CorvalinCodec.h"
#include "OrvaQTClient.h"

class OrvaPlugin : public COrvaFile, public CorvalinCodec {
 public:
  OrvaPlugin();
  ~OrvaPlugin() override = default;

  virtual bool OpenFile(const TCHAR* path);
  virtual void CloseFile();

  // Decodes frame into destination (capacity bytes) at the read format's
  // size; fileFormat and divisor play no part for the original movie.
  bool GetFrame(int64_t frame, unsigned char* destination, uint64_t capacity, const BITMAPINFOHEADER& readFormat,
                const BITMAPINFOHEADER& fileFormat, HANDLE source, int divisor, bool tenBit);

  OrvaQTClient& Client() { return *static_cast<OrvaQTClient*>(reader_); }
  // The last open was refused for a path the control program could not be
  // sent, and the user was told why.
  bool PathRefused() const { return reader_ && static_cast<const OrvaQTClient*>(reader_)->PathRefused(); }
  const QTHeaderInfo& Header() const { return reader_->HeaderInfo(); }
  int64_t Duration() const { return duration_; }
  double FrameRate() const { return frameRate_; }
  uint64_t FrameCount() const { return frameCount_; }
  int32_t AudioTrack(int index) const { return audioTracks_[index]; }

 private:
  int64_t duration_ = 0;
  double frameRate_ = 0;
  uint64_t frameCount_ = 0;
  int32_t audioTracks_[2] = {-1, -1};
};

// The host's 100-ns duration of count frames at rate; 0 when the rate is 0.
int64_t DurationOf(uint64_t count, double rate);
