// The Real-Time maker on generated camera movies: the format and rate it
// chooses, every frame encoded and written, the commit, and the ways a file
// stops or fails. A recording writer stands in for the MXF writer.
#include "ProxyMaker.h"

#include <fcntl.h>
#include <io.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "COrvaFile.h"
#include "DifFraming.h"
#include "DvEncoder.h"
#include "DvEncoderContext.h"
#include "FormatTables.h"
#include "MovieReaders.h"
#include "MovieTestData.h"
#include "MxfWriter.h"
#include "ProxyFile.h"
#include "ProxyQueue.h"
#include "RegistryScope.h"
#include "ResizeYuvWhole.h"
#include "TestFiles.h"

namespace {

// The key under HKEY_CURRENT_USER where the tests put the settings the maker reads.
const wchar_t OrvaKey[] = L"SOFTWARE\\TALVEX\\Orva";

// Writes what a Real-Time file holds where it holds it: a 32,768-byte
// header with the commit byte 0, the frames, a 224-byte footer.
class RecordingWriter : public ProxyFileWriter {
 public:
  // The arguments of the last WriteHeader call. interlaced starts at -1 so that a header not yet
  // written differs from a progressive one.
  struct Header {
    int frameBytes = 0, width = 0, storedHeight = 0, interlaced = -1, formatIndex = 0;
    uint32_t frames = 0, numerator = 0, denominator = 0;
  };
  // Several tests read a count of 0 as proof that the maker gave up before it began to write.
  void ClearCommit() override { ++clears; }
  // Keeps the arguments, then writes a header of the real size, so that file sizes and frame
  // positions come out as with the MXF writer.
  bool WriteHeader(int fd, int frameBytes, int width, int storedHeight, int interlaced, int formatIndex,
                   uint32_t frameCount, uint32_t rateNumerator, uint32_t rateDenominator) override {
    header = {frameBytes, width, storedHeight, interlaced, formatIndex, frameCount, rateNumerator, rateDenominator};
    std::vector<uint8_t> bytes(32768, 0);
    // Byte 2 is zero here, which marks the file as not yet committed.
    const uint8_t key[4] = {0x06, 0x0E, 0x00, 0x34};
    std::memcpy(bytes.data(), key, 4);
    return Write(fd, bytes.data(), bytes.size());
  }
  // Records the frame before it can fail, so the frame that fails is counted: with failAtFrame 3,
  // firstBytes ends up with four entries. It runs on the queue's worker thread, and so does
  // onFrame.
  bool WriteFrame(int fd, uint8_t* frame, int formatIndex, int bytes) override {
    int number = static_cast<int>(firstBytes.size());
    firstBytes.push_back(frame[0]);
    if (keepFrames) frames.emplace_back(frame, frame + bytes);
    // Called before the frame is written, so a test can change settings or cancel while the maker
    // is in the middle of a file.
    if (onFrame) onFrame(number);
    if (number == failAtFrame) return false;
    return Write(fd, frame, static_cast<size_t>(bytes));
  }
  bool WriteFooter(int fd, int, uint32_t, uint32_t, int) override {
    ++footers;
    std::vector<uint8_t> bytes(224, 0xF0);
    return Write(fd, bytes.data(), bytes.size());
  }
  // Puts the missing byte into the key at offset 2 and returns to the end, leaving the handle
  // where it was found.
  bool Commit(int fd) override {
    ++commits;
    int64_t end = _telli64(fd);
    _lseeki64(fd, 2, SEEK_SET);
    const uint8_t mark = 0x2B;
    bool ok = _write(fd, &mark, 1) == 1;
    _lseeki64(fd, end, SEEK_SET);
    return ok;
  }
  bool Close(int fd) override {
    ++closes;
    return _close(fd) == 0;
  }

  Header header;
  std::vector<uint8_t> firstBytes;  // byte 0 of every frame handed over
  int clears = 0, footers = 0, commits = 0, closes = 0;
  // Frame numbers start at 0, so -1 matches none and no write is made to fail.
  int failAtFrame = -1;
  std::function<void(int)> onFrame;
  bool keepFrames = false;
  std::vector<std::vector<uint8_t>> frames;  // every frame handed over, when kept

 private:
  // A short write counts as a failure, not just an error from _write.
  static bool Write(int fd, const uint8_t* bytes, size_t count) {
    return _write(fd, bytes, static_cast<unsigned>(count)) == static_cast<int>(count);
  }
};

// What the progress window would be told, one line a call.
class RecordingProgress : public ProxyProgress {
 public:
  void SetProgress(const char* text, int percent) override {
    // The maker calls from the worker thread while the test thread may read, so each access to
    // calls_ takes the lock.
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::string(text) + " " + std::to_string(percent));
  }
  void Show(int command) override {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(command == SW_SHOW ? "show" : command == SW_HIDE ? "hide" : "show " + std::to_string(command));
  }
  // Returns a copy made under the lock, so the caller can go through it while further calls come
  // in.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// What is left of a run. The values are copied from the queue's entry while the worker still has
// it, since the entry may be gone once the queue moves on.
struct MakeRun {
  ProxyOutcome outcome = ProxyOutcome::Stopped;
  int percent = -1;
  bool failed = false;
};

// Sets up a maker with a recording writer, a recording progress window and a real queue. A test
// puts a placeholder in place, calls Make and compares the outcome, the recorded calls and the
// file on disk.
class ProxyMakerTest : public testing::Test {
 protected:
  // The settings each test starts from. The output folder is the temporary one, so nothing is made
  // beside the test movies.
  void SetUp() override {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"UseProxy", L"1"));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"ProxyFrameSize", L"2"));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"ProxyOutputFolder", folder.Path()));
    maker.SetOpenAttempts(2, 10);
    maker.SetProgress(&progress);
  }
  void Set(const wchar_t* name, const wchar_t* value) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, name, value));
  }
  // The Real-Time file of movie, with the plug-in's placeholder in it.
  std::wstring Placeholder(const std::string& movie) {
    // The name is cut at its first dot, r25.mov giving r25.mxf, so movie must contain a dot. The
    // text is widened character by character, which suits ASCII names.
    std::wstring path = folder.Path() + std::wstring(movie.begin(), movie.begin() + movie.find('.')) + L".mxf";
    EXPECT_TRUE(WriteWholeFile(path, std::string(reinterpret_cast<const char*>(ProxyPlaceholder), 18)));
    return path;
  }
  // Queues source and lets the queue's worker make it (with the test's
  // recording writer, or the maker given).
  MakeRun Make(const std::string& source, ProxyMaker* with = nullptr) {
    MakeRun run;
    ProxyMaker& making = with ? *with : maker;
    // The worker writes into run by reference, so Make may return only when the worker has ended;
    // the loop below waits for that.
    queue.SetWorker([&](ProxyQueue& q, ProxyQueueEntry* entry) {
      run.outcome = making.Make(q, entry);
      run.percent = entry->percent;
      run.failed = entry->failed;
    });
    queue.Add(source.c_str());
    queue.StartFirstRunning();
    // The test thread is the queue's UI thread: it cancels when asked.
    DWORD start = GetTickCount();
    // Polls instead of blocking, because a cancel has to be carried out by this thread while the
    // worker runs. Two minutes bound the wait if a run hangs.
    while (queue.WorkerRunning() && GetTickCount() - start < 120000) {
      // exchange takes the request and clears it in one step, so one request leads to one Cancel.
      if (cancelWanted.exchange(false)) {
        queue.Cancel();
        cancelled = true;
      }
      Sleep(2);
    }
    EXPECT_FALSE(queue.WorkerRunning());
    return run;
  }
  // From the worker: has the UI thread cancel, as the progress window's close box does.
  void CancelFromTheWindow() {
    // Raises the request and then holds the worker until the test thread has cancelled, so the
    // cancel has happened before the current frame is finished. Five seconds bound the wait.
    // cancelled is not reset, so this works once in a test.
    cancelWanted = true;
    for (DWORD start = GetTickCount(); !cancelled && GetTickCount() - start < 5000;) Sleep(1);
  }

  std::atomic<bool> cancelWanted{false};
  std::atomic<bool> cancelled{false};
  // Declared first, so it is made before and destroyed after everything below that may use the
  // settings.
  RegistryScope scope{{HKEY_CURRENT_USER, OrvaKey}};
  TempFolder folder;
  COrvaFile source{MakeQuickTimeReader, nullptr, false, true};
  RecordingWriter writer;
  RecordingProgress progress;
  // Made from source and writer, so it must stand after them: members are destroyed in reverse
  // order, and the maker goes before what it uses.
  ProxyMaker maker{source, writer};
  ProxyQueue queue;
};

// The setting picks the format by source size: 1 keeps 1080 lines, as format 3 for a width of 1440
// and format 1 for others, and 2 brings them down to 720. Every other case ends in format 10, a
// 1280 x 720 source at setting 2 among them.
TEST(ProxyFormat, FollowsTheSourceSizeAndTheFrameSizeSetting) {
  const struct {
    int width, height, frameSize, expected;
  } cases[] = {{1920, 1080, 1, 1}, {1440, 1080, 1, 3}, {1280, 1080, 1, 1}, {1920, 1080, 2, 2}, {1440, 1080, 2, 2},
               {1920, 1080, 4, 10}, {1920, 1080, 0, 10}, {1280, 720, 1, 2}, {1280, 720, 2, 10}, {1280, 720, 4, 10},
               {720, 480, 1, 10}, {720, 576, 2, 10}, {320, 240, 1, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ProxyFormatFor(c.width, c.height, c.frameSize))
        << c.width << "x" << c.height << " size " << c.frameSize;
}

// 25 and 50 stay whole and the others become a fraction over 1001, 24.0 and 30.0 included. A
// slightly wrong reading is rounded to its neighbour: 24.9 gives 25/1.
TEST(ProxyFormat, RatesAreWholeOrNtsc) {
  const struct {
    double rate;
    uint32_t numerator, denominator;
  } cases[] = {{25.0, 25, 1}, {50.0, 50, 1}, {29.97, 30000, 1001}, {23.976, 24000, 1001}, {24.0, 24000, 1001},
               {59.94, 60000, 1001}, {30.0, 30000, 1001}, {24.9, 25, 1}};
  for (const auto& c : cases) {
    uint32_t numerator = 0, denominator = 0;
    ProxyRateFor(c.rate, &numerator, &denominator);
    EXPECT_EQ(c.numerator, numerator) << c.rate;
    EXPECT_EQ(c.denominator, denominator) << c.rate;
  }
}

// The plain run from placeholder to committed file: one clear, one header, 25 frames, one footer,
// one commit and one close.
TEST_F(ProxyMakerTest, MakesEveryFrameAndCommits) {
  std::wstring realTime = Placeholder("r25.mov");
  MakeRun run = Make(MovieDataPath("r25.mov"));
  EXPECT_EQ(ProxyOutcome::Committed, run.outcome);
  EXPECT_EQ(100, run.percent);
  EXPECT_FALSE(run.failed);
  EXPECT_EQ(10, writer.header.formatIndex) << "320 x 240 becomes 480-line DV";
  EXPECT_EQ(120000, writer.header.frameBytes);
  EXPECT_EQ(240, writer.header.storedHeight);
  EXPECT_EQ(1, writer.header.interlaced);
  EXPECT_EQ(720, writer.header.width);
  EXPECT_EQ(25u, writer.header.frames);
  EXPECT_EQ(25u, writer.header.numerator);
  EXPECT_EQ(1u, writer.header.denominator);
  ASSERT_EQ(25u, writer.firstBytes.size());
  EXPECT_TRUE(std::all_of(writer.firstBytes.begin(), writer.firstBytes.end(), [](uint8_t b) { return b == 0x1F; }))
      << "every frame starts with a DIF header block";
  EXPECT_EQ(1, writer.clears);
  EXPECT_EQ(1, writer.footers);
  EXPECT_EQ(1, writer.commits);
  EXPECT_EQ(1, writer.closes);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(realTime, &bytes));
  // 32768 + 25 x 120000 + 224 = 3,032,992 bytes, so no frame is missing and none is written twice.
  EXPECT_EQ(32768u + 25 * 120000 + 224, bytes.size());
  EXPECT_EQ(0x2B, static_cast<uint8_t>(bytes[2]));
}

// Checks the order of the progress calls: show, the name at 0, rising percentages, 100, hide. A
// failed run must hide the window it showed, and a run without a source must not show one.
TEST_F(ProxyMakerTest, TellsItsProgressToWhatItIsHanded) {
  const struct {
    const char* name;
    bool placeholder;
    std::string source;
    ProxyOutcome outcome;
    // The calls expected at the start and the end of a run. Both are empty when the window should
    // not hear of it at all.
    std::vector<std::string> first, last;  // the calls that open and close the run
  } cases[] = {
      {"no source", false, MovieDataPath("no-such-movie.mov"), ProxyOutcome::Failed, {}, {}},
      {"no Real-Time file", false, MovieDataPath("r25.mov"), ProxyOutcome::Failed, {"show", "r25.mov 0"}, {"hide"}},
      {"made", true, MovieDataPath("r25.mov"), ProxyOutcome::Committed, {"show", "r25.mov 0"}, {"r25.mov 100", "hide"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a recorder of its own, so the calls of one run cannot be taken for another's.
    RecordingProgress recorder;
    maker.SetProgress(&recorder);
    // The order of the cases matters: the one that needs the Real-Time file missing comes before
    // the one that creates it.
    if (c.placeholder) Placeholder("r25.mov");
    ScopedBoxes boxes;
    EXPECT_EQ(c.outcome, Make(c.source).outcome);
    std::vector<std::string> calls = recorder.Calls();
    // Makes sure there are enough calls for both ranges below; without it the iterators could
    // leave the vector.
    ASSERT_GE(calls.size(), c.first.size() + c.last.size());
    EXPECT_EQ(c.first, std::vector<std::string>(calls.begin(), calls.begin() + c.first.size()));
    EXPECT_EQ(c.last, std::vector<std::string>(calls.end() - c.last.size(), calls.end()));
    // Between them only percentages, each higher than the one before.
    int before = 0;
    for (size_t i = c.first.size(); i + c.last.size() < calls.size(); ++i) {
      ASSERT_EQ(0u, calls[i].rfind("r25.mov ", 0)) << calls[i];
      // "r25.mov " has eight characters, so the number starts at index 8.
      int percent = std::stoi(calls[i].substr(8));
      EXPECT_GT(percent, before) << calls[i];
      EXPECT_LT(percent, 100) << calls[i];
      before = percent;
    }
  }
  // The recorders of the loop are gone by now, so the maker must let go of the last one before it
  // runs again.
  maker.SetProgress(nullptr);
  Placeholder("r25.mov");  // a fresh request: the made file would be kept
  EXPECT_EQ(ProxyOutcome::Committed, Make(MovieDataPath("r25.mov")).outcome) << "no one to tell is no fault";
}

// One run for each kind of source with the settings that matter to it. The stored height and the
// interlaced flag follow from the format, the rate from the movie.
TEST_F(ProxyMakerTest, EverySourceSizeAndRateGetsItsFormat) {
  const struct {
    const char* movie;
    const wchar_t* frameSize;
    int formatIndex, storedHeight, interlaced;
    uint32_t numerator, denominator;
  } cases[] = {{"movie/dslr1080.mov", L"2", 2, 720, 0, 30000, 1001},
               {"movie/dslr1080.mov", L"1", 1, 540, 1, 30000, 1001},
               {"maker/hd1440.mov", L"1", 3, 540, 1, 30000, 1001},
               {"maker/hd1440.mov", L"2", 2, 720, 0, 30000, 1001},
               {"maker/hd1080w1280.mov", L"1", 1, 540, 1, 30000, 1001},
               {"maker/hd1080p25.mov", L"2", 2, 720, 0, 25, 1},
               {"maker/hd1080p2398.mov", L"4", 10, 240, 1, 24000, 1001},
               {"movie/hd720p5994.mov", L"1", 2, 720, 0, 60000, 1001},
               {"movie/hd720p5994.mov", L"4", 10, 240, 1, 60000, 1001},
               {"maker/hd720p25.mov", L"2", 10, 240, 1, 25, 1},
               {"maker/sd480.mov", L"1", 10, 240, 1, 30000, 1001},
               {"maker/sd576.mov", L"2", 10, 240, 1, 25, 1},
               {"movie/r23976.mov", L"1", 10, 240, 1, 24000, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.movie) + " at size " + char('0' + c.frameSize[0] - L'0'));
    Set(L"ProxyFrameSize", c.frameSize);
    // Drops the folder, "movie/dslr1080.mov" becoming "dslr1080.mov", because the Real-Time file
    // is named after the movie alone.
    std::string movie = std::string(c.movie).substr(std::string(c.movie).find('/') + 1);
    Placeholder(movie);
    // Clears the counts and frames of the last case. The object stays the same one, so the maker
    // goes on using it.
    writer = RecordingWriter();
    MakeRun run = Make("Z:" ORVA_TEST_DATA "/" + std::string(c.movie));
    EXPECT_EQ(ProxyOutcome::Committed, run.outcome);
    EXPECT_EQ(c.formatIndex, writer.header.formatIndex);
    EXPECT_EQ(c.storedHeight, writer.header.storedHeight);
    EXPECT_EQ(c.interlaced, writer.header.interlaced);
    EXPECT_EQ(c.numerator, writer.header.numerator);
    EXPECT_EQ(c.denominator, writer.header.denominator);
    EXPECT_GT(writer.header.frames, 0u);
    // The header announces as many frames as are then written; a real commit depends on that.
    EXPECT_EQ(writer.header.frames, writer.firstBytes.size());
    EXPECT_TRUE(std::all_of(writer.firstBytes.begin(), writer.firstBytes.end(), [](uint8_t b) { return b == 0x1F; }));
  }
}

// Every frame size for every source size of the format table, at every rate:
// the format follows the size and the frame size alone, the rate the movie alone.
TEST_F(ProxyMakerTest, EveryFrameSizeOfEverySourceSizeAndRate) {
  // Together with the rates and frame sizes below this gives 4 x 4 x 3 = 48 runs.
  const struct {
    const char* size;
    int formatBySize[3];  // at frame sizes 1, 2 and 4
  } sources[] = {{"1920x1080", {1, 2, 10}}, {"1440x1080", {3, 2, 10}}, {"1280x720", {2, 10, 10}},
                 {"720x480", {10, 10, 10}}};
  const struct {
    const char* name;
    uint32_t numerator, denominator;
  } rates[] = {{"30000", 30000, 1001}, {"25", 25, 1}, {"24000", 24000, 1001}, {"60000", 60000, 1001}};
  const wchar_t* const frameSizes[] = {L"1", L"2", L"4"};
  for (const auto& source : sources) {
    for (const auto& rate : rates) {
      const std::string movie = std::string("grid-") + source.size + "-" + rate.name + ".mov";
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(movie + " at size " + char('0' + frameSizes[k][0] - L'0'));
        const int f = source.formatBySize[k];
        // Of the formats in the table above, 2 is the one stored as whole frames.
        const bool interlaced = f != 2;
        Set(L"ProxyFrameSize", frameSizes[k]);
        Placeholder(movie);
        writer = RecordingWriter();
        MakeRun run = Make("Z:" ORVA_TEST_DATA "/maker/" + movie);
        EXPECT_EQ(ProxyOutcome::Committed, run.outcome);
        EXPECT_EQ(f, writer.header.formatIndex);
        // The stored height of an interlaced format is that of one field: 240 for format 10, 540
        // for formats 1 and 3.
        EXPECT_EQ(f == 2 ? 720 : f == 10 ? 240 : 540, writer.header.storedHeight);
        EXPECT_EQ(interlaced ? 1 : 0, writer.header.interlaced);
        EXPECT_EQ(rate.numerator, writer.header.numerator);
        EXPECT_EQ(rate.denominator, writer.header.denominator);
        EXPECT_GT(writer.header.frames, 0u);
        EXPECT_EQ(writer.header.frames, writer.firstBytes.size());
      }
    }
  }
}

// The maker looks for a cancel at every tenth frame. One that comes at frame 12 is seen before
// frame 20, so frames 0 to 19 are written. The footer and the close still follow, but not the
// commit.
TEST_F(ProxyMakerTest, CancelStopsAtTheNextTenthFrameWithoutCommit) {
  std::wstring realTime = Placeholder("r25.mov");
  writer.onFrame = [&](int frame) {
    // Waits inside the writer until the cancel has been carried out, so the number of frames made
    // does not depend on timing.
    if (frame == 12) CancelFromTheWindow();
  };
  MakeRun run = Make(MovieDataPath("r25.mov"));
  EXPECT_EQ(ProxyOutcome::Stopped, run.outcome);
  EXPECT_EQ(20u, writer.firstBytes.size()) << "frames 12 to 19 are still made";
  EXPECT_EQ(1, writer.footers);
  EXPECT_EQ(0, writer.commits);
  EXPECT_EQ(1, writer.closes);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(realTime, &bytes));
  EXPECT_EQ(0, bytes[2]);
  // A cancelled movie leaves the queue altogether.
  EXPECT_EQ(0, queue.Count());
}

// The setting is read again while a file is being made. Switched off at frame 3, it is noticed at
// frame 10, and the ten frames before it stay in an uncommitted file.
TEST_F(ProxyMakerTest, RealTimeFilesSwitchedOffStopTheFile) {
  Placeholder("r25.mov");
  writer.onFrame = [&](int frame) {
    if (frame == 3) Set(L"UseProxy", L"0");
  };
  MakeRun run = Make(MovieDataPath("r25.mov"));
  EXPECT_EQ(ProxyOutcome::Stopped, run.outcome);
  EXPECT_EQ(10u, writer.firstBytes.size());
  EXPECT_EQ(0, writer.commits);
  EXPECT_FALSE(run.failed) << "a stopped file is asked for again by the next open";
  EXPECT_LT(run.percent, 100);
}

TEST_F(ProxyMakerTest, UnreadableSourcesFailOnceWithTheirMessage) {
  const struct {
    // The text of the maker's own message box, or null where the failure must stay silent, as for
    // a movie that does not exist.
    std::string source;
    const wchar_t* box;
  } cases[] = {{MovieDataPath("no-such-movie.mov"), nullptr},
               {MovieDataPath("notamovie.mov"), L"Not an Orva (Quicktime) file"},
               {MovieDataPath("audioonly.mov"), L"Not an Orva (Quicktime) file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Catches the message boxes of this run, so that the test can read them and needs nobody to
    // close them.
    ScopedBoxes boxes;
    MakeRun run = Make(c.source);
    EXPECT_EQ(ProxyOutcome::Failed, run.outcome);
    EXPECT_TRUE(run.failed);
    std::vector<BoxRecord> seen = boxes.Take();
    // The movie reader may have spoken first; the maker's box comes last.
    ASSERT_EQ(c.box == nullptr, seen.empty());
    if (c.box) {
      EXPECT_EQ(c.box, seen.back().text);
      EXPECT_EQ(L"Orva Proxy Server", seen.back().caption);
    }
    EXPECT_EQ(0, writer.clears) << "nothing is written";
  }
}

// No placeholder is put down here. The maker fills files that exist and must not create one, so it
// reports the path it could not open and leaves the folder as it was.
TEST_F(ProxyMakerTest, AMissingRealTimeFileIsNotCreated) {
  ScopedBoxes boxes;
  MakeRun run = Make(MovieDataPath("r25.mov"));
  EXPECT_EQ(ProxyOutcome::Failed, run.outcome);
  EXPECT_TRUE(run.failed);
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  std::wstring path = folder.Path() + L"r25.mxf";
  EXPECT_EQ(L"Could not open proxy file '" + path +
                L"'. Check the Orva Proxy Output Folder settings and make sure you have write permissions to the "
                L"folder specified.  If no folder is specified then you must have write permissions to the folder "
                L"where the source media resides.",
            seen[0].text);
  // Checks the disk as well as the message, since an attempt to open the file could have left an
  // empty one behind.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
}

TEST_F(ProxyMakerTest, AFailedWriteLeavesTheFileUnfinishedAndTellsTheUser) {
  std::wstring realTime = Placeholder("r25.mov");
  // Frame numbers start at 0, so the fourth frame fails and firstBytes has four entries.
  writer.failAtFrame = 3;
  ScopedBoxes boxes;
  MakeRun run = Make(MovieDataPath("r25.mov"));
  EXPECT_EQ(ProxyOutcome::Failed, run.outcome);
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(4u, writer.firstBytes.size()) << "nothing more is made after the failed write";
  EXPECT_EQ(0, writer.commits);
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_NE(std::wstring::npos, seen[0].text.find(L"The disk may be full")) << seen[0].text;
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(realTime, &bytes));
  // The header on disk still has its zero byte, so a reader can tell that the file is not
  // finished.
  EXPECT_EQ(0, bytes[2]);
}

// The source can be opened, but its rate is too low to write into a file. This must be found
// before the header, and the message must name the rate and not blame the disk as a failed write
// does.
TEST_F(ProxyMakerTest, ARateTooLowForTheFileIsToldAsSuchAndNothingIsWritten) {
  std::wstring realTime = Placeholder("lowrate.mov");
  ScopedBoxes boxes;
  MakeRun run = Make("Z:" ORVA_TEST_DATA "/maker/lowrate.mov");
  EXPECT_EQ(ProxyOutcome::Failed, run.outcome);
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(0, writer.clears) << "no header is written";
  EXPECT_EQ(0, writer.commits);
  std::vector<BoxRecord> seen = boxes.Take();
  // The movie reader may have spoken first (two frames are a short group); the maker's box comes last.
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(std::wstring::npos, seen.back().text.find(L"frame rate reads as 0.250 frames a second"))
      << seen.back().text;
  EXPECT_EQ(std::wstring::npos, seen.back().text.find(L"disk")) << seen.back().text;
  EXPECT_EQ(L"Orva Proxy Server", seen.back().caption);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(realTime, &bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ProxyPlaceholder), 18), bytes) << "the placeholder stays";
}

// The coded frames are the same bytes whatever the number of coding
// threads, and the bytes of one thread that decodes, scales and codes each
// frame with the encoder's entries before the next: each format the maker
// chooses, from 1920 (reduced by the coder) and from other widths.
TEST_F(ProxyMakerTest, FramesAreTheSameWithAnyNumberOfCodingThreads) {
  const struct {
    const char* movie;
    const wchar_t* frameSize;
    int formatIndex;
  } cases[] = {{"movie/dslr1080.mov", L"1", 1},
               {"maker/hd1080w1280.mov", L"1", 1},
               {"maker/hd1440.mov", L"1", 3},
               {"movie/dslr1080.mov", L"2", 2},
               {"movie/dslr1080.mov", L"4", 10}};
  // The DVCPRO HD coder starts each segment's search from its context's
  // last one, and 720p frames alternate channel pairs: every run starts alike.
  auto startAlike = [] {
    // The coder contexts are shared by all runs in the program. Without this a run would start
    // from the quantisers the last one ended with, and its bytes could differ.
    for (EncoderHd& c : EncoderHdPool)
      for (int& q : c.lastQuantiser) q = 1;
    // The pair counter is shared as well. After an odd number of 720p frames the next run would
    // otherwise begin with the other pair.
    HdPairCounter = 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.movie) + " at size " + char('0' + c.frameSize[0] - L'0'));
    Set(L"ProxyFrameSize", c.frameSize);
    const std::string movie = "Z:" ORVA_TEST_DATA "/" + std::string(c.movie);

    // One thread, one frame at a time, the encoder's own entries.
    startAlike();
    std::vector<std::vector<uint8_t>> expected;
    {
      // A reader of its own, so that the reference frames do not depend on the state of the
      // fixture's source.
      COrvaFile reader{MakeQuickTimeReader, nullptr, false, true};
      ASSERT_TRUE(reader.Open(movie.c_str()));
      const int width = reader.GetWidth(), height = reader.GetHeight(), f = c.formatIndex;
      // Format 1 from a 1920-wide source is handed to the coder at full size, and the coder
      // reduces it. All other cases are resized first.
      const bool scaled = !(f == 1 && width == 1920);
      const int codedWidth = scaled ? ProxyFormats.CodedWidth[f] : width;
      const int lines = scaled ? ProxyFormats.Lines[f] : height;
      // Packed YUV has two bytes a pixel. The scratch buffer is given the size of the source
      // picture, as large as the coder's input gets here.
      std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 2), stretch(pixels.size());
      for (int j = 0; j < static_cast<int>(reader.GetFrameCount()); ++j) {
        // Each frame carries its own timecode in the file (29.97: counted at 30).
        SetDifTimecodeForFrame(f, 30, static_cast<uint32_t>(j));
        ASSERT_TRUE(reader.GetFrame(pixels.data(), j, QTPixelYuyv, width, height));
        if (scaled) {
          ASSERT_TRUE(ResizeYuvFrameTo(pixels.data(), codedWidth, lines, width, height));
        }
        std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f]);
        // Formats above 4 go through the SD entry and 1 to 4 through the HD one. The line count is
        // passed as a negative number in both calls.
        if (f > 4)
          EncodeSdFrame(dif.data(), stretch.data(), pixels.data(), codedWidth, -lines, 1, 0, f, j, 2, 0, 1);
        else
          EncodeHdFrame(dif.data(), stretch.data(), pixels.data(), codedWidth, -lines, 1, 0, f, j, 2, 0, 1);
        expected.push_back(dif);
      }
      reader.Reader()->Close();
    }
    // With a single frame, state carried over from one frame to the next could not show.
    ASSERT_GT(expected.size(), 1u);

    // The output of the loop above is compared with runs at four thread settings, 0 among them.
    for (int threads : {0, 1, 3, 8}) {
      SCOPED_TRACE(threads);
      // The reference run and the earlier thread counts have moved the shared state on, so it is
      // set back before each run.
      startAlike();
      // The last run left a committed file, which the maker would keep. A new placeholder makes it
      // encode again.
      Placeholder(std::string(c.movie).substr(std::string(c.movie).find('/') + 1));
      writer = RecordingWriter();
      // Set after the writer is replaced, because the assignment puts it back to false.
      writer.keepFrames = true;
      maker.SetEncodeThreads(threads);
      ASSERT_EQ(ProxyOutcome::Committed, Make(movie).outcome);
      ASSERT_EQ(c.formatIndex, writer.header.formatIndex);
      ASSERT_EQ(expected.size(), writer.frames.size());
      // Compares with == inside EXPECT_TRUE, so a mismatch names the frame and does not print
      // whole frames of bytes.
      for (size_t j = 0; j < expected.size(); ++j) EXPECT_TRUE(writer.frames[j] == expected[j]) << "frame " << j;
    }
  }
}

// Sources whose frames cannot be had are refused before the Real-Time file
// is touched: one box that names the movie and the reason, the entry failed
// so that the queue goes on to the next, the placeholder as it was.
TEST_F(ProxyMakerTest, SourcesWithoutFramesItCanDecodeFailBeforeAnythingIsWritten) {
  const struct {
    // The box text is built as the movie's full path between quotes and this reason, so the reason
    // begins with the closing quote.
    const char* movie;
    std::wstring reason;
  } cases[] = {{"noframes.mov", L"' has no frames. No Real-Time file was made of it."},
               {"uhd2160.mov", L"' has frames of 3840 x 2160 pixels, larger than Orva can decode. No Real-Time file "
                               L"was made of it."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movie);
    const std::wstring realTime = Placeholder(c.movie);
    const std::string source = "Z:" ORVA_TEST_DATA "/maker/" + std::string(c.movie);
    writer = RecordingWriter();
    ScopedBoxes boxes;
    MakeRun run = Make(source);
    EXPECT_EQ(ProxyOutcome::Failed, run.outcome);
    EXPECT_TRUE(run.failed) << "not made again at the next tick";
    EXPECT_EQ(0, writer.clears);
    EXPECT_TRUE(writer.firstBytes.empty());
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(realTime, &bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ProxyPlaceholder), 18), bytes);
    std::vector<BoxRecord> seen = boxes.Take();
    // One box in all: neither the reader nor a later step may add a second message.
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(L"The movie '" + std::wstring(source.begin(), source.end()) + c.reason, seen[0].text);
    EXPECT_EQ(L"Orva Proxy Server", seen[0].caption);
    EXPECT_FALSE(queue.HasUnfinished());
  }
}

// A second request for a movie, queued before the first was made, finds the
// file committed while a read file may play it: the file is kept as it is.
TEST_F(ProxyMakerTest, ASecondRequestKeepsTheCommittedFile) {
  const std::wstring realTime = Placeholder("r25.mov");
  ASSERT_EQ(ProxyOutcome::Committed, Make(MovieDataPath("r25.mov")).outcome);
  std::string made;
  ASSERT_TRUE(ReadWholeFile(realTime, &made));
  ASSERT_EQ(0x2B, static_cast<uint8_t>(made[2]));
  // Asks again with the first run's frame size and with another one. Even a changed setting does
  // not cause the committed file to be made anew.
  for (const wchar_t* size : {L"2", L"1"}) {
    SCOPED_TRACE(size[0] == L'1' ? "size 1" : "size 2");
    Set(L"ProxyFrameSize", size);
    MakeRun run = Make(MovieDataPath("r25.mov"));
    EXPECT_EQ(ProxyOutcome::Kept, run.outcome);
    EXPECT_EQ(100, run.percent);
    EXPECT_FALSE(run.failed);
    // The count is still that of the first run; the writer is not replaced between the requests,
    // so any new write would add to it.
    EXPECT_EQ(1, writer.clears) << "no second header";
    EXPECT_EQ(25u, writer.firstBytes.size()) << "no frame written again";
    std::string now;
    ASSERT_TRUE(ReadWholeFile(realTime, &now));
    EXPECT_TRUE(now == made) << "the committed file is untouched";
  }
}

// The DIF subcode of a made file: frame j carries the timecode the file's
// timecode track (from 0) gives it, 720p frame pairs one between them.
TEST_F(ProxyMakerTest, MadeFramesCarryTheTimecodeOfTheirPlaceInTheFile) {
  MxfWriter mxf;
  // Adapts the real MXF writer to the interface the maker uses, because the recording writer would
  // not show the timecode the finished file holds.
  MxfProxyWriter real(mxf);
  ProxyMaker realMaker(source, real);
  realMaker.SetOpenAttempts(2, 10);
  const struct {
    const char* movie;
    const wchar_t* frameSize;
    int formatIndex;
    bool pairs;
  } cases[] = {{"movie/r25.mov", L"2", 10, false},
               {"movie/dslr1080.mov", L"1", 1, false},
               {"maker/hd1080p25.mov", L"2", 2, true},  // 13 frames: ends in the first pair
               {"movie/dslr1080.mov", L"2", 2, true}};  // starts with a pair all the same
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.movie) + " at size " + char('0' + c.frameSize[0] - L'0'));
    Set(L"ProxyFrameSize", c.frameSize);
    const std::string name = std::string(c.movie).substr(std::string(c.movie).find('/') + 1);
    const std::wstring realTime = Placeholder(name);
    ASSERT_EQ(ProxyOutcome::Committed, Make("Z:" ORVA_TEST_DATA "/" + std::string(c.movie), &realMaker).outcome);
    std::string file;
    ASSERT_TRUE(ReadWholeFile(realTime, &file));
    const size_t frameBytes = static_cast<size_t>(ProxyFormats.FrameBytes[c.formatIndex]);
    // Takes the 32,768-byte header and the 224-byte footer off and divides by the frame size.
    const size_t frames = (file.size() - 32768 - 224) / frameBytes;
    ASSERT_GE(frames, 13u);
    for (size_t j = 0; j < frames; ++j) {
      const auto* frame = reinterpret_cast<const uint8_t*>(file.data()) + 32768 + j * frameBytes;
      // 720p frames 0 and 1 both carry 0, frames 2 and 3 both carry 1. Other formats count every
      // frame.
      const size_t count = c.pairs ? j / 2 : j;  // every movie here is shorter than a second at 30
      int packs = 0;
      // A DIF sequence is 12,000 bytes, 150 blocks of 80, so a 120,000-byte frame has ten of them.
      for (size_t q = 0; q < frameBytes / 12000; ++q)
        for (int k = 0; k < 12; ++k) {
          // Blocks 1 and 2 of a sequence are subcode. Each has a 3-byte ID and six units of 8
          // bytes, and a unit's pack follows 3 bytes of its own. For k = 7: 160 + 3 + 8 + 3 = byte
          // 174.
          const uint8_t* pack = frame + q * 12000 + 80 * (1 + k / 6) + 3 + 8 * (k % 6) + 3;
          // 0x13 marks a timecode pack. Units with another pack are passed over, and the count
          // below makes sure there are not too many of them.
          if (pack[0] != 0x13) continue;
          ++packs;
          // Timecode digits are decimal, tens in the high nibble and units in the low. The masks
          // remove the flag bits: 0x12 gives frame 12.
          const int frameNumber = (pack[1] >> 4 & 3) * 10 + (pack[1] & 15);
          const int seconds = (pack[2] >> 4 & 7) * 10 + (pack[2] & 15);
          ASSERT_EQ(count % 30, static_cast<size_t>(frameNumber)) << "frame " << j << " sequence " << q;
          ASSERT_EQ(count / 30, static_cast<size_t>(seconds)) << "frame " << j << " sequence " << q;
          ASSERT_EQ(0, pack[3] & 0x7F);
          ASSERT_EQ(0, pack[4] & 0x3F);
        }
      // Ten of the twelve units in every sequence must carry the timecode, so a 120,000-byte frame
      // has 100. Without this a frame with no timecode at all would pass.
      ASSERT_EQ(static_cast<int>(frameBytes / 12000) * 10, packs) << "frame " << j;
    }
  }
}

// The old file is 4,000,000 bytes and the new one 3,032,992. If it were overwritten without being
// cut, the old tail would stay behind the footer and the size check would fail.
TEST_F(ProxyMakerTest, MakingAgainReplacesALongerFile) {
  std::wstring realTime = Placeholder("r25.mov");
  ASSERT_TRUE(WriteWholeFile(realTime, std::string(4000000, 'x')));
  MakeRun run = Make(MovieDataPath("r25.mov"));
  EXPECT_EQ(ProxyOutcome::Committed, run.outcome);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(realTime, &bytes));
  EXPECT_EQ(32768u + 25 * 120000 + 224, bytes.size());
  EXPECT_EQ(0x2B, static_cast<uint8_t>(bytes[2]));
}

}  // namespace

namespace {

// Where a Real-Time file belongs: in the output folder if one is set, else in a PROXY folder
// beside the movie if it exists, else in ORVA. A path that would be too long gives null.
TEST(ProxyFilePath, OutputFolderThenProxyThenOrva) {
  RegistryScope scope{{HKEY_CURRENT_USER, OrvaKey}};
  TempFolder folder;
  const std::string movies = folder.PathA();
  QelString path, beside;
  // The third argument receives the folder beside the movie, so a caller can tell whether there is
  // one to create.
  EXPECT_EQ(movies + "ORVA\\MVI_0001.mxf", ProxyFilePath((movies + "MVI_0001.MOV").c_str(), path, &beside));
  EXPECT_EQ(movies + "ORVA", beside.Text()) << "the folder is named even when it does not exist";
  // The name ends at the first dot, so "clip.take.mov" becomes "clip.mxf".
  EXPECT_EQ(movies + "ORVA\\clip.mxf", ProxyFilePath((movies + "clip.take.mov").c_str(), path));
  // From here on PROXY exists and is chosen before ORVA for the same movie.
  ASSERT_TRUE(CreateDirectoryA((movies + "PROXY").c_str(), nullptr));
  EXPECT_EQ(movies + "PROXY\\MVI_0001.mxf", ProxyFilePath((movies + "MVI_0001.MOV").c_str(), path, &beside));
  EXPECT_EQ(movies + "PROXY", beside.Text());
  // The folder may be set with or without its closing backslash; both must give the same path,
  // with one separator.
  for (const wchar_t* setting : {L"D:\\rt", L"D:\\rt\\"}) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"ProxyOutputFolder", setting));
    EXPECT_EQ("D:\\rt\\MVI_0001.mxf", std::string(ProxyFilePath("E:\\cam\\MVI_0001.MOV", path, &beside)));
    EXPECT_TRUE(beside.IsEmpty()) << "nothing is created beside the movie";
  }
  // "D:\rt\" and ".mxf" take 10 characters: names up to the first dot of
  // 249 fit, longer ones are refused rather than cut into another's file.
  for (size_t name : {249u, 250u, 300u}) {
    const std::string stem(name, 'n');
    const char* located = ProxyFilePath(("E:\\cam\\" + stem + ".take.MOV").c_str(), path, &beside);
    if (name == 249) {
      // A null result is turned into an empty string first, since building a std::string from null
      // is undefined and would end the test run.
      EXPECT_EQ("D:\\rt\\" + stem + ".mxf", std::string(located ? located : ""));
    } else {
      EXPECT_EQ(nullptr, located) << name;
      // A refusal also leaves the path empty, so the result of an earlier call cannot be taken for
      // this one's.
      EXPECT_TRUE(path.IsEmpty()) << name;
    }
  }
  // Beside the movie, the folder's own length counts.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"ProxyOutputFolder", L""));
  // "PROXY\" and ".mxf" take 10 characters, so this stem brings the whole path to exactly 259, the
  // longest that is accepted.
  const std::string stem(259 - movies.size() - 10, 'n');
  EXPECT_EQ(movies + "PROXY\\" + stem + ".mxf", std::string(ProxyFilePath((movies + stem + ".MOV").c_str(), path)));
  // One letter more makes 260 characters, and the path is refused.
  EXPECT_EQ(nullptr, ProxyFilePath((movies + stem + "m.MOV").c_str(), path));
}

}  // namespace
