// A binary file with sequential reads, 64-bit seeks and the hand-over of an
// open handle from one object to another.
#pragma once

#include <windows.h>

#include "QelString.h"

// Open flags; every open also carries the random-access hint.
enum QelFileFlags {
  QelFileRead = 1,    // read access; others may read
  QelFileWrite = 2,   // write access; others may write
  QelFileCreate = 4,  // create, replacing an existing file; else it must exist
};

class QelFile {
 public:
  explicit QelFile(const TCHAR* name = nullptr, int flags = 0);
  ~QelFile();
  QelFile(const QelFile&) = delete;
  QelFile& operator=(const QelFile&) = delete;

  // A non-empty name and non-zero flags replace the kept ones.
  bool Open(const TCHAR* name, int flags);
  // True only when all count bytes came; outCount says how many did.
  bool Read(void* buffer, DWORD count, DWORD* outCount = nullptr);
  // The new position; 0 when closed. method: FILE_BEGIN, FILE_CURRENT, FILE_END.
  LONGLONG Seek(LONGLONG offset, DWORD method);
  LONGLONG Tell();
  void Close();
  void Release();
  // Takes other's name and open handle; other no longer closes the file.
  HANDLE TakeOver(QelFile& other);

  HANDLE GetHandle() const { return handle_; }
  const TCHAR* GetName() const { return name_.Text(); }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  unsigned char* buffer_ = nullptr;  // nothing allocates one yet
  int bufferSize_ = -1;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  QelString name_;
  int flags_ = 0;
};
