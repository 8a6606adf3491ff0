// A source movie behind one movie reader, chosen at construction: the
// decoding server's client in the plug-in, QuickTime in the control program.
// Each program passes the factory of the readers it has.
#pragma once

#include <tchar.h>

#include <cstdint>

#include "QTBase.h"
#include "QelFile.h"
#include "QelString.h"

// Makes the reader a COrvaFile owns, for the use-client and proxy-creation
// flags; null when the program has no such reader.
using MovieReaderFactory = QTBase* (*)(bool useClient, bool proxyCreation);

class COrvaFile {
 public:
  explicit COrvaFile(MovieReaderFactory factory, const TCHAR* path = nullptr, bool useClient = false,
                     bool proxyCreation = false);
  // Frees the reader without closing it: its owner closes the movie first.
  virtual ~COrvaFile();
  COrvaFile(const COrvaFile&) = delete;
  COrvaFile& operator=(const COrvaFile&) = delete;

  virtual bool Open(const TCHAR* path);

  // 1 = opened and headers read, 0 = failure.
  int ReadHeaders(const TCHAR* path);
  // Reads YuvMarkMode on every call, so a change shows on the next frame.
  bool GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth,
                int convHeight);

  int64_t GetFrameCount() const;
  int GetWidth() const;
  int GetHeight() const;
  float GetFrameRate() const;
  int GetFormatIndex() const { return formatIndex_; }
  int LastFrameBytes() const { return lastFrameBytes_; }
  QTBase* Reader() const { return reader_; }

 protected:
  QelString path_;
  int formatIndex_ = 0;  // nothing sets it
  int lastFrameBytes_ = 0;
  QelFile file_;         // constructed closed; no operation here opens it
  QTBase* reader_ = nullptr;
};
