/*
 * Wraps one Win32 file handle, with INVALID_HANDLE_VALUE standing for closed. The constructor only
 * keeps a name and flags; Open merges them with its own arguments and gets the handle, after which
 * Read, Seek and Tell share the file's one position. Close and Release leave the handle invalid,
 * so calling them again does no harm.
 */
#include "QelFile.h"

QelFile::QelFile(const TCHAR* name, int flags) : flags_(flags) {
  if (name && *name) name_.Assign(name);
}

QelFile::~QelFile() { Release(); }

bool QelFile::Open(const TCHAR* name, int flags) {
  if (name && *name) name_.Assign(name);
  if (flags) flags_ = flags;
  if (name_.IsEmpty()) return false;
  // Comes after the name check, so a call with no name to use leaves a file that is open as it is.
  Close();
  DWORD access = 0;
  DWORD share = 0;
  if (flags_ & QelFileRead) {
    access |= GENERIC_READ;
    share |= FILE_SHARE_READ;
  }
  if (flags_ & QelFileWrite) {
    access |= GENERIC_WRITE;
    share |= FILE_SHARE_WRITE;
  }
  DWORD disposition = (flags_ & QelFileCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
  handle_ = CreateFile(name_.Text(), access, share, nullptr, disposition, FILE_FLAG_RANDOM_ACCESS, nullptr);
  return IsOpen();
}

bool QelFile::Read(void* buffer, DWORD count, DWORD* outCount) {
  DWORD got = 0;
  bool ok = IsOpen() && ReadFile(handle_, buffer, count, &got, nullptr);
  if (outCount) *outCount = got;
  return ok && got == count;
}

LONGLONG QelFile::Seek(LONGLONG offset, DWORD method) {
  if (!IsOpen()) return 0;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  position.QuadPart = 0;
  if (!SetFilePointerEx(handle_, distance, &position, method)) return 0;
  return position.QuadPart;
}

// A move by 0 from the current position changes nothing and returns the position.
LONGLONG QelFile::Tell() { return Seek(0, FILE_CURRENT); }

void QelFile::Close() {
  if (IsOpen()) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

void QelFile::Release() {
  delete[] buffer_;
  buffer_ = nullptr;
  bufferSize_ = -1;
  Close();
}

HANDLE QelFile::TakeOver(QelFile& other) {
  if (&other == this) return handle_;
  Close();
  name_ = other.name_;
  handle_ = other.handle_;
  // Two objects must not close one handle; from here on only this one does.
  other.handle_ = INVALID_HANDLE_VALUE;
  return handle_;
}
