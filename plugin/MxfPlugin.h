// The read file's reader of its movie's Real-Time file: the MXF headers, and
// frame n's compressed bytes handed to the frame decoder.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CMxfFile.h"
#include "CorvalinCodec.h"

// Read and write access, sharing both, existing file only: how the read file
// opens its Real-Time file, which the control program writes meanwhile.
constexpr int MxfOpenReadWrite = QelFileRead | QelFileWrite;
// The largest compressed frame of any Real-Time format.
constexpr size_t MxfCompressedFrameBytes = 576000;
constexpr int64_t MxfFirstFrameOffset = 32768;

class MxfPlugin : public CMxfFile, public CorvalinCodec {
 public:
  MxfPlugin() = default;
  ~MxfPlugin() override = default;

  virtual const TCHAR* GetName() const;
  // True when the headers read; an unfinished file (placeholder, or one
  // still being made) also reads, with IsComplete() false.
  virtual bool OpenFile(const TCHAR* path, int mode);
  // Also logs where the time of the frames played since the last close went.
  void Close();

  // Decodes frame into destination (capacity bytes) at readFormat's size,
  // reading through realTime, the read file's own handle of this file. RGB
  // rows come bottom-up whatever readFormat's sign, v210 rows top-down.
  bool GetFrame(int64_t frame, uint8_t* destination, uint64_t capacity, BITMAPINFOHEADER& readFormat,
                const BITMAPINFOHEADER& fileFormat, HANDLE realTime, int divisor, bool tenBit);
  // The compressed size of the last frame GetFrame decoded: an AVC-Intra
  // file's first frame has a size of its own.
  uint32_t LastFrameBytes() const { return lastFrameBytes_; }

 private:
  bool GetFrameAs(int64_t frame, uint8_t* destination, uint64_t capacity, BITMAPINFOHEADER& hostFormat,
                  const BITMAPINFOHEADER& fileFormat, HANDLE realTime, bool tenBit);
  bool ReadAt(HANDLE file, int64_t offset, uint32_t size, int64_t frame);

  uint32_t lastFrameBytes_ = 0;
};
