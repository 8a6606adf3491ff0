// Operating-system mutexes whose wait treats an abandoned mutex as acquired.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

class QelMutex {
 public:
  // Creates the mutex, or opens the existing one of that name (for waiting
  // and releasing when nothing more is granted); a name that cannot be had
  // gives an unnamed mutex, which keeps out no other process: the first wait
  // logs that as an error. Waits for it without time-out when waitNow is true.
  explicit QelMutex(const TCHAR* name = nullptr, bool waitNow = false, bool initiallyOwned = false);
  // Releases once (harmless when not owned), then closes the handle.
  ~QelMutex();
  QelMutex(const QelMutex&) = delete;
  QelMutex& operator=(const QelMutex&) = delete;

  // True when acquired, also from a thread that ended while holding it.
  bool Wait(DWORD milliseconds);
  void Release();
  HANDLE GetHandle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
  // Logged at the first wait rather than here: the plug-in builds its lock
  // while it loads, before its log is set up.
  std::atomic<bool> fallbackUnlogged_{false};
  std::basic_string<TCHAR> fallbackName_;
  DWORD fallbackError_ = 0;
};

// Owns an unnamed mutex; the base of the decoding server's state object.
class QelMutexHolder {
 public:
  QelMutexHolder() = default;
  ~QelMutexHolder();
  QelMutexHolder(const QelMutexHolder&) = delete;
  QelMutexHolder& operator=(const QelMutexHolder&) = delete;

  void ClearFlag() { active_ = false; }
  bool IsActive() const { return active_; }
  QelMutex& Mutex() { return mutex_; }

 protected:
  QelMutex mutex_;
  HANDLE extraHandle_ = nullptr;  // closed on destruction when set
  bool active_ = true;
};
