#include "QelMutex.h"

#include "QelLog.h"

QelMutex::QelMutex(const TCHAR* name, bool waitNow, bool initiallyOwned) {
  handle_ = CreateMutex(nullptr, initiallyOwned ? TRUE : FALSE, name);
  // Another user's mutex may grant waiting only; a name held by another
  // kind of object, or refused whole, leaves a lock of this process. There
  // is always a lock.
  if (!handle_ && name) handle_ = OpenMutex(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
  if (!handle_ && name) {
    fallbackError_ = GetLastError();
    fallbackName_ = name;
    fallbackUnlogged_ = true;
    handle_ = CreateMutex(nullptr, initiallyOwned ? TRUE : FALSE, nullptr);
  }
  if (waitNow) Wait(INFINITE);
}

QelMutex::~QelMutex() {
  if (!handle_) return;
  ReleaseMutex(handle_);
  CloseHandle(handle_);
}

bool QelMutex::Wait(DWORD milliseconds) {
  if (fallbackUnlogged_.load(std::memory_order_relaxed) && fallbackUnlogged_.exchange(false))
    LogPrintf(LogType::Error, _T("QelMutex::Wait"),
              _T("The mutex %s could not be had (error %lu): a lock of this process stands in, and other processes ")
              _T("are not kept out"),
              fallbackName_.c_str(), fallbackError_);
  if (!handle_) return false;
  DWORD result = WaitForSingleObject(handle_, milliseconds);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void QelMutex::Release() {
  if (handle_) ReleaseMutex(handle_);
}

QelMutexHolder::~QelMutexHolder() {
  if (extraHandle_) CloseHandle(extraHandle_);
}
