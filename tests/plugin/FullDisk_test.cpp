// A disk that fills up while the control program makes a Real-Time file.
// The disk is a tmpfs of a few megabytes that the test setup mounts on a
// folder of the build (tests/plugin/small-disk.sh, named to the tests by
// ORVA_SMALL_DISK); wine shows it under drive Z:. The whole road runs: the
// plug-in writes the placeholder there and asks, the real OrvaControl.exe
// makes the file until the disk refuses more.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "ProxyFile.h"
#include "RealTimeControl.h"
#include "RegistryScope.h"
#include "TestFiles.h"

namespace {

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";
// A 720-line DVCPRO HD frame, which the maker writes at frame size 2.
constexpr LONGLONG FrameBytes = 240000;
constexpr LONGLONG WholeFile = 32768 + 30 * FrameBytes + 224;  // of the 30-frame test movie
constexpr ULONGLONG LargestSmallDisk = 16 << 20;

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    const char* unixPath = std::getenv("ORVA_SMALL_DISK");
    ASSERT_NE(nullptr, unixPath) << "ORVA_SMALL_DISK names the small disk's folder; CTest sets it";
    std::string why;
    if (ReadWholeFile(WindowsPath(unixPath) + L".why", &why)) GTEST_SKIP() << "no small disk to fill: " << why;
    disk = WindowsPath(unixPath) + L"\\";
    ULARGE_INTEGER available = {}, total = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(disk.c_str(), &available, &total, nullptr)) << GetLastError();
    ASSERT_LT(total.QuadPart, LargestSmallDisk) << "the folder is no small disk: the setup's mount is missing";
    ASSERT_GT(available.QuadPart, 32768u * 2) << "the small disk is full before the test";
    diskBytes = total.QuadPart;
  }
  void TearDown() override {
    for (const std::wstring& file : made) DeleteFileW(file.c_str());
  }
  void Set(const wchar_t* name, const std::wstring& value) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, name, value));
  }

  std::wstring disk;  // with a trailing backslash
  ULONGLONG diskBytes = 0;
  std::vector<std::wstring> made;  // files on the small disk, deleted at the end
  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  TempFolder folder;
};

// What the maker's checks rest on: on a full disk, a write that does not fit
// never answers that it was whole, nor does the file position show it
// whole; the position counts exactly the bytes that landed. (Wine answers
// such a write with -1 although the bytes that fitted landed and the
// position moved past them: the answer alone does not say where the file
// ends, the position does.)
TEST_F(FullDisk, AWriteThatDoesNotFitNeverLooksWholeAndThePositionSaysWhatLanded) {
  const std::wstring path = disk + L"probe.bin";
  made.push_back(path);
  int fd = -1;
  ASSERT_EQ(0, _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE));
  auto fileBytes = [&] {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return (LONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  };
  const std::vector<char> block(FrameBytes, 'f');
  long long whole = 0;  // bytes of the blocks that landed whole
  int blocks = 0, answer = 0, error = 0;
  DWORD systemError = 0;
  // Whole blocks land until the disk is full.
  for (;;) {
    errno = 0;
    SetLastError(0);
    answer = _write(fd, block.data(), unsigned(block.size()));
    error = errno;
    systemError = GetLastError();
    if (answer != FrameBytes) break;
    whole += answer;
    ++blocks;
    ASSERT_EQ(whole, _telli64(fd));
    ASSERT_LE(ULONGLONG(whole), diskBytes) << "more landed than the disk holds";
  }
  EXPECT_GT(blocks, 0);
  const long long position = _telli64(fd);
  EXPECT_LT(answer, FrameBytes);
  EXPECT_GE(position, whole);
  EXPECT_LT(position, whole + FrameBytes) << "the position never shows the block whole";
  if (answer >= 0) {
    EXPECT_EQ(whole + answer, position) << "a short answer says what landed";
  }
  EXPECT_EQ(position, fileBytes()) << "the position counts what landed";
  // A disk that is full stays full: the next write takes nothing.
  errno = 0;
  const int again = _write(fd, block.data(), unsigned(block.size()));
  const int againError = errno;
  EXPECT_EQ(-1, again);
  EXPECT_EQ(ENOSPC, againError);
  EXPECT_EQ(position, _telli64(fd));
  EXPECT_EQ(0, _close(fd));
  EXPECT_EQ(position, fileBytes());
  std::printf("On the %llu-byte disk: %d whole %lld-byte writes; the next answered %d (errno %d, system error %lu) "
              "with %lld of its bytes landed; then %d (errno %d)\n",
              diskBytes, blocks, FrameBytes, answer, error, static_cast<unsigned long>(systemError),
              position - whole, again, againError);
}

TEST_F(FullDisk, TheFileIsLeftUnfinishedTheUserIsToldAndTheNextMovieIsStillMade) {
  ASSERT_TRUE(Host().Module());
  ASSERT_NO_FATAL_FAILURE(SetRealTimeSettings());
  Set(L"ProxyOutputFolder", disk);
  ChildProcess control;
  ASSERT_NO_FATAL_FAILURE(StartControlForRealTime(control, WindowsPath(ORVA_CONTROL_EXE).c_str()));
  ScopedBoxes boxes;
  ISfReadFileClass* fileClass = nullptr;
  ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
  struct Release {
    ISfReadFileClass* c;
    ~Release() { c->Release(); }
  } release{fileClass};

  // The movie lies in a writable folder; its Real-Time file goes to the small disk.
  const std::wstring movie = folder.Path() + L"clip.mov";
  ASSERT_TRUE(CopyFileW(TestDataPath(L"movie\\dslr1080.mov").c_str(), movie.c_str(), FALSE)) << GetLastError();
  std::string original;
  ASSERT_TRUE(ReadWholeFile(movie, &original));
  const std::wstring realTime = disk + L"clip.mxf";
  made.push_back(realTime);
  ASSERT_LT(diskBytes, ULONGLONG(WholeFile)) << "the disk must be too small for the file";

  HostMovie m;
  ASSERT_EQ(S_OK, m.Open(fileClass, movie));
  HostMemoryToken token(1920 * 1080 * 3);
  SfFrameInfo info = {};
  DWORD bytes = 0;
  ASSERT_EQ(S_OK, m.GetFrame(0, 1.0, &token, &info, &bytes));  // sends the request

  ASSERT_TRUE(boxes.WaitFor(1, 180000)) << "no box about the full disk";
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(control.Pid(), seen[0].pid);
  EXPECT_EQ(L"Orva Proxy Server", seen[0].caption);
  EXPECT_EQ(L"Could not write the Real-Time file '" + realTime +
                L"'. The disk may be full. The file was not finished; free some space and open the movie again to "
                L"have it made.",
            seen[0].text);
  // The header and some frames landed; the file is not committed.
  RealTimeFileState state = LookAtRealTimeFile(realTime);
  EXPECT_EQ(0, state.commit);
  EXPECT_GT(state.bytes, 32768 + FrameBytes);
  EXPECT_LE(ULONGLONG(state.bytes), diskBytes);
  EXPECT_TRUE(control.Running());
  std::printf("The maker stopped on the full disk with %lld of the file's %lld bytes written\n", state.bytes,
              WholeFile);

  // The plug-in plays the original, also with the Real-Time file chosen.
  const std::vector<LONGLONG> frames = {0, 15, 29};
  for (LONGLONG f : frames) {
    SCOPED_TRACE("frame " + std::to_string(f));
    Set(L"Quality", L"1");
    HostMemoryToken chosenOriginal(info.bufferSize), chosenRealTime(info.bufferSize);
    DWORD originalBytes = 0, realTimeBytes = 0;
    ASSERT_EQ(S_OK, m.GetFrame(f, 1.0, &chosenOriginal, &info, &originalBytes));
    Set(L"Quality", L"0");
    ASSERT_EQ(S_OK, m.GetFrame(f, 1.0, &chosenRealTime, &info, &realTimeBytes));
    EXPECT_NE(FrameBytes, LONGLONG(realTimeBytes)) << "a frame of the original, not of a Real-Time file";
    EXPECT_EQ(originalBytes, realTimeBytes);
    EXPECT_TRUE(chosenOriginal.Buffer() == chosenRealTime.Buffer());
  }
  m.Close();
  EXPECT_EQ(0, LookAtRealTimeFile(realTime).commit);

  // A later request for another movie, into a folder with room, is made.
  const std::wstring roomy = folder.Path() + L"out";
  ASSERT_TRUE(CreateDirectoryW(roomy.c_str(), nullptr));
  Set(L"ProxyOutputFolder", roomy);
  const std::wstring other = folder.Path() + L"other.mov";
  ASSERT_TRUE(CopyFileW(TestDataPath(L"movie\\dslr1080.mov").c_str(), other.c_str(), FALSE)) << GetLastError();
  HostMovie next;
  ASSERT_EQ(S_OK, next.Open(fileClass, other));
  ASSERT_EQ(S_OK, next.GetFrame(0, 1.0, &token, &info, &bytes));
  const std::wstring nextRealTime = roomy + L"\\other.mxf";
  for (DWORD start = GetTickCount(); GetTickCount() - start < 180000; Sleep(50)) {
    state = LookAtRealTimeFile(nextRealTime);
    if (state.commit == ProxyCommitByte) break;
  }
  ASSERT_EQ(ProxyCommitByte, state.commit);
  EXPECT_EQ(WholeFile, state.bytes);
  for (LONGLONG f : frames) {
    SCOPED_TRACE("frame " + std::to_string(f) + " of the next movie");
    Set(L"Quality", L"1");
    HostMemoryToken fromOriginal(info.bufferSize), fromRealTime(info.bufferSize);
    SfFrameInfo got = {};
    DWORD b = 0;
    ASSERT_EQ(S_OK, next.GetFrame(f, 1.0, &fromOriginal, &got, &b));
    Set(L"Quality", L"0");
    ASSERT_EQ(S_OK, next.GetFrame(f, 1.0, &fromRealTime, &got, &b));
    EXPECT_EQ(FrameBytes, LONGLONG(b));
    EXPECT_GT(RgbPsnr(fromOriginal.Buffer().data(), fromRealTime.Buffer().data(), got.format.biWidth,
                      got.format.biHeight),
              24.0);
  }
  next.Close();
  EXPECT_TRUE(control.Running());
  EXPECT_TRUE(boxes.Take().empty()) << "one box, for the full disk";

  std::string after;
  ASSERT_TRUE(ReadWholeFile(movie, &after));
  EXPECT_TRUE(original == after) << "the source movie is unchanged";
  control.Stop();
}

}  // namespace
