/*
 * Checks QelFile and QelMutex against the real Windows objects behind them. The file tests open
 * files in a temporary folder and look at sharing, positions, short reads and the hand-over of a
 * handle. A Windows mutex lets its owning thread in again, so the mutex tests ask from a second
 * thread whether it is held. The last test puts other objects in the way of a mutex name and reads
 * the log to see which kind of lock was used.
 */
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>
#include <sddl.h>

#include "LogCapture.h"
#include "QelFile.h"
#include "QelMutex.h"
#include "SharedTestText.h"
#include "TestFiles.h"

namespace {
Text Make(const TempFolder& folder, const wchar_t* name, const std::string& contents) {
  WriteWholeFile(folder.Path() + name, contents);
  return FromWide(folder.Path() + name);
}

// Tries a second open next to the one under test. Callers pass the widest share mode, so a refusal
// comes from the share mode QelFile chose and not from this call.
bool CanOpen(const Text& path, DWORD access, DWORD share) {
  HANDLE h = CreateFile(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}
}  // namespace

TEST(QelFile, OpensByFlagsAndShares) {
  TempFolder folder;
  Text path = Make(folder, L"data.bin", "0123456789abcdefghij");
  // A reader lets others read but not write; a file opened for reading and writing lets others do
  // both.
  struct Case {
    int flags;
    bool othersRead;
    bool othersWrite;
  } cases[] = {{QelFileRead, true, false}, {QelFileRead | QelFileWrite, true, true}};
  for (const auto& c : cases) {
    QelFile file(path.c_str(), c.flags);
    // A null name and zero flags stand for the ones given to the constructor.
    ASSERT_TRUE(file.Open(nullptr, 0)) << "flags " << c.flags;
    EXPECT_EQ(CanOpen(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), c.othersRead) << c.flags;
    EXPECT_EQ(CanOpen(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), c.othersWrite) << c.flags;
  }
  QelFile create;
  Text created = FromWide(folder.Path() + L"new.bin");
  ASSERT_TRUE(create.Open(created.c_str(), QelFileRead | QelFileWrite | QelFileCreate));
  // Seeking to the end returns the file size, here 0 for a new file.
  EXPECT_EQ(create.Seek(0, FILE_END), 0);
  // The object is still open on new.bin, so this also covers opening a second file with the same
  // object. The 20 bytes of data.bin are gone afterwards.
  ASSERT_TRUE(create.Open(path.c_str(), QelFileRead | QelFileWrite | QelFileCreate));  // truncates
  EXPECT_EQ(create.Seek(0, FILE_END), 0);
  EXPECT_STREQ(create.GetName(), path.c_str());
}

TEST(QelFile, FailsWithoutNameOrFile) {
  QelFile nameless;
  EXPECT_FALSE(nameless.Open(_T(""), QelFileRead));
  EXPECT_FALSE(nameless.Open(nullptr, QelFileRead));
  EXPECT_EQ(nameless.GetHandle(), INVALID_HANDLE_VALUE);
  TempFolder folder;
  Text missing = FromWide(folder.Path() + L"missing.bin");
  QelFile file(missing.c_str(), QelFileRead);
  EXPECT_FALSE(file.Open(nullptr, 0));
  EXPECT_EQ(GetFileAttributes(missing.c_str()), INVALID_FILE_ATTRIBUTES);  // never created
  char buffer[4];
  // Starts at 99 so that the 0 expected below must have been written by the failed Read.
  DWORD got = 99;
  EXPECT_FALSE(file.Read(buffer, 4, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file.Seek(100, FILE_BEGIN), 0);
  EXPECT_EQ(file.Tell(), 0);
}

TEST(QelFile, ReadsAndSeeksIn64Bits) {
  TempFolder folder;
  std::string contents(1000, '\0');
  // The values repeat only after 256 bytes, because 7 and 256 share no factor, so a read from a
  // slightly wrong position does not match.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
  Text path = Make(folder, L"seq.bin", contents);
  QelFile file(path.c_str(), QelFileRead);
  ASSERT_TRUE(file.Open(nullptr, 0));
  EXPECT_EQ(file.Seek(100, FILE_BEGIN), 100);
  EXPECT_EQ(file.Tell(), 100);
  char buffer[16];
  DWORD got = 0;
  ASSERT_TRUE(file.Read(buffer, 16, &got));
  EXPECT_EQ(std::string(buffer, 16), contents.substr(100, 16));
  EXPECT_EQ(file.Seek(-10, FILE_END), 990);
  // Only 10 of the 16 bytes are left after position 990. Read answers false but still delivers
  // them and sets the count, so a caller at the end of a file must look at the count too.
  EXPECT_FALSE(file.Read(buffer, 16, &got));  // short read
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::string(buffer, 10), contents.substr(990));
  // The short read left the position at 1000, and 1000 - 990 = 10.
  EXPECT_EQ(file.Seek(-990, FILE_CURRENT), 10);
  // Positions beyond 4 GiB need the 64-bit seek.
  EXPECT_EQ(file.Seek(0x100000010LL, FILE_BEGIN), 0x100000010LL);
  EXPECT_EQ(file.Tell(), 0x100000010LL);
}

TEST(QelFile, TakeOverMovesTheHandle) {
  TempFolder folder;
  Text first = Make(folder, L"a.bin", "AAAA");
  Text second = Make(folder, L"b.bin", "BBBB");
  QelFile taker(first.c_str(), QelFileRead);
  ASSERT_TRUE(taker.Open(nullptr, 0));
  // Remembered so the test can ask after the hand-over whether the taker closed its first file.
  HANDLE mine = taker.GetHandle();
  {
    QelFile giver(second.c_str(), QelFileRead);
    ASSERT_TRUE(giver.Open(nullptr, 0));
    HANDLE handle = giver.GetHandle();
    EXPECT_EQ(taker.TakeOver(giver), handle);
    // The giver must give up its handle, or its destructor would close the file the taker now
    // reads. It keeps its name.
    EXPECT_EQ(giver.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_STREQ(giver.GetName(), second.c_str());
  }
  // The giver is gone; the file stays open in the taker, its own was closed.
  EXPECT_STREQ(taker.GetName(), second.c_str());
  char buffer[4];
  ASSERT_TRUE(taker.Read(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "BBBB");
  DWORD flags = 0;
  // The call fails on a closed handle, which shows that the first file was not leaked.
  EXPECT_FALSE(GetHandleInformation(mine, &flags));
  taker.Release();
  EXPECT_EQ(taker.GetHandle(), INVALID_HANDLE_VALUE);
}

namespace {
// Carries the mutex into a thread and the outcome back out. Tests preset got to the opposite of
// what they expect, so a thread that never wrote it is noticed.
struct HoldAndQuit {
  QelMutex* mutex;
  bool got;
};

unsigned __stdcall TakeAndEnd(void* argument) {
  auto* hold = static_cast<HoldAndQuit*>(argument);
  hold->got = hold->mutex->Wait(1000);
  return 0;  // ends while holding the mutex
}

// Asks whether the mutex is free: it gives up after 50 ms, and releases at once if it got in, so
// the probe leaves the mutex as it found it.
unsigned __stdcall TryBriefly(void* argument) {
  auto* hold = static_cast<HoldAndQuit*>(argument);
  hold->got = hold->mutex->Wait(50);
  if (hold->got) hold->mutex->Release();
  return 0;
}

// Waits for the thread to end before returning, so the caller can read the result without a lock.
// False means the thread could not be started.
bool RunThread(unsigned(__stdcall* body)(void*), HoldAndQuit* hold) {
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, body, hold, 0, nullptr));
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}
}  // namespace

TEST(QelMutex, AbandonedMutexCountsAsAcquired) {
  QelMutex mutex;
  HoldAndQuit hold{&mutex, false};
  ASSERT_TRUE(RunThread(TakeAndEnd, &hold));
  ASSERT_TRUE(hold.got);
  // Windows reports a mutex whose owner ended as abandoned but still passes ownership to the
  // waiter. Treating that as a failure would leave the mutex held by a thread that does not know
  // it.
  EXPECT_TRUE(mutex.Wait(1000));  // abandoned: ours now
  HoldAndQuit other{&mutex, true};
  ASSERT_TRUE(RunThread(TryBriefly, &other));
  EXPECT_FALSE(other.got) << "the waiter that received the abandoned mutex owns it";
  mutex.Release();
  ASSERT_TRUE(RunThread(TryBriefly, &other));
  EXPECT_TRUE(other.got);
}

TEST(QelMutex, NamedMutexesAreShared) {
  const TCHAR* name = _T("OrvaSharedTestMutex");
  // With true as second argument the constructing thread already owns the mutex, so no Wait comes
  // before the Release below.
  QelMutex owner(name, true);
  {
    QelMutex second(name);
    HoldAndQuit hold{&second, true};
    ASSERT_TRUE(RunThread(TryBriefly, &hold));
    EXPECT_FALSE(hold.got) << "the first object holds the same mutex";
  }
  owner.Release();
  // Here the third argument is the one that leaves the mutex owned from the start.
  QelMutex initially(_T("OrvaSharedTestMutex2"), false, true);
  QelMutex same(_T("OrvaSharedTestMutex2"));
  HoldAndQuit hold{&same, true};
  ASSERT_TRUE(RunThread(TryBriefly, &hold));
  EXPECT_FALSE(hold.got);
}

TEST(QelMutex, DestructionReleasesAndHolderOwnsAnUnnamedMutex) {
  const TCHAR* name = _T("OrvaSharedTestMutex3");
  // Opened first so the named object outlives held. Closing a handle does not give up ownership,
  // so the probe below would fail if the destructor only closed it.
  QelMutex observer(name);
  {
    QelMutex held(name, true);
  }
  HoldAndQuit hold{&observer, false};
  ASSERT_TRUE(RunThread(TryBriefly, &hold));
  EXPECT_TRUE(hold.got) << "destruction released the mutex";

  QelMutexHolder holder;
  EXPECT_TRUE(holder.IsActive());
  ASSERT_NE(holder.Mutex().GetHandle(), nullptr);
  EXPECT_TRUE(holder.Mutex().Wait(0));
  holder.Mutex().Release();
  holder.ClearFlag();
  EXPECT_FALSE(holder.IsActive());
}

namespace {
// Holds the mutex on a thread of its own until told to let go.
struct Holder {
  QelMutex* mutex;
  HANDLE letGo;
  bool got;
};

// Sets got before it waits, so the test can watch for it while the mutex is still held. The thread
// that took the mutex must also be the one to release it.
unsigned __stdcall HoldUntilTold(void* argument) {
  auto* hold = static_cast<Holder*>(argument);
  hold->got = hold->mutex->Wait(1000);
  WaitForSingleObject(hold->letGo, INFINITE);
  if (hold->got) hold->mutex->Release();
  return 0;
}

// A named object the mutex's name cannot open as this user's mutex.
HANDLE MakeObstacle(const char* kind, const TCHAR* name) {
  const std::string k = kind;
  // Events and mutexes share one name space, so a mutex of this name can be neither created nor
  // opened.
  if (k == "event") return CreateEvent(nullptr, TRUE, FALSE, name);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Everyone may wait and release but not open it whole; or no one anything.
  const TCHAR* sddl = k == "mutex opened for waiting only" ? _T("D:(A;;0x00100001;;;WD)") : _T("D:");
  if (!ConvertStringSecurityDescriptorToSecurityDescriptor(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return nullptr;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  HANDLE made = CreateMutex(&attributes, FALSE, name);
  LocalFree(descriptor);
  return made;
}
}  // namespace

// A name that cannot be opened as a mutex still gives a lock: the named mutex
// where it can be opened for waiting, else a lock of this process. Either way
// two threads never hold it at once. A lock of this process keeps no other
// process out, and the log says so once, as an error naming the mutex.
TEST(QelMutex, ANameThatCannotBeOpenedStillGivesALock) {
  const struct {
    const char* kind;
    const TCHAR* name;
    bool processLock;
  } cases[] = {{"event", _T("OrvaSharedTestObstacle1"), true},
               {"mutex opened for waiting only", _T("OrvaSharedTestObstacle2"), false},
               {"mutex no one may open", _T("OrvaSharedTestObstacle3"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Mask 4 lets only errors through and target 2 is the file, so the search at the end of the
    // loop sees little else.
    ScopedLogFile log(L"4", L"2");
    HANDLE obstacle = MakeObstacle(c.kind, c.name);
    ASSERT_NE(nullptr, obstacle) << GetLastError();
    QelMutex mutex(c.name);
    ASSERT_NE(nullptr, mutex.GetHandle());
    Holder holder{&mutex, CreateEvent(nullptr, TRUE, FALSE, nullptr), false};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, HoldUntilTold, &holder, 0, nullptr));
    ASSERT_NE(nullptr, thread);
    // Polls for up to 200 x 5 ms, one second, the same time the thread itself waits for the mutex.
    for (int i = 0; i < 200 && !holder.got; ++i) Sleep(5);
    EXPECT_TRUE(holder.got) << "the first thread gets the lock";
    HoldAndQuit other{&mutex, true};
    ASSERT_TRUE(RunThread(TryBriefly, &other));
    EXPECT_FALSE(other.got) << "a second thread waits while the first holds it";
    // Must come before the wait on the thread, which otherwise never ends.
    SetEvent(holder.letGo);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(holder.letGo);
    ASSERT_TRUE(RunThread(TryBriefly, &other));
    EXPECT_TRUE(other.got) << "free once the first lets go";
    if (std::string(c.kind) == "mutex opened for waiting only") {
      // Where the name opens, the lock is that mutex, shared with its other holders.
      ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(obstacle, 0));
      ASSERT_TRUE(RunThread(TryBriefly, &other));
      EXPECT_FALSE(other.got) << "the named mutex is held by its creator";
      ReleaseMutex(obstacle);
    }
    CloseHandle(obstacle);
    size_t logged = 0;
    for (const std::string& line : log.Lines()) {
      if (line.find("QelMutex::Wait") == std::string::npos) continue;
      ++logged;
      EXPECT_EQ(0u, line.find("ERROR")) << line;
      EXPECT_NE(std::string::npos, line.find(Narrow(Wide(c.name)))) << line;
    }
    // Three waits took place on a process lock, by the holder and by two probes, but only one line
    // is expected.
    EXPECT_EQ(c.processLock ? 1u : 0u, logged) << "waits on a lock of this process, logged once";
  }
}
