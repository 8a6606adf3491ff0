/*
 * Checks the log's text down to its column widths, its type and target masks, its length limits
 * and its behaviour when the file is missing or large. ScopedLogFile sets the masks and starts a
 * log in a private folder, the test logs, and the lines read back are matched against patterns
 * that leave only the timestamp open. DebugOutputListener plays the debugger's part to see the
 * second target. Tests that need the log's first state in a process are disabled here and started
 * in child processes by the last test.
 */
#include "QelLog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "SharedTestText.h"

namespace {
// "%-10s : %-23s : %-40s : %s" with a real UTC timestamp.
const char* const kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})";

// Fills up like %-10s and likewise never cuts: "BADTYPE (1)" has 11 characters and stays whole in
// the column of 10.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The regular expression of one line with tag, context and message.
std::string LinePattern(const std::string& tag, const std::string& context, const std::string& message) {
  // Puts a backslash before each character special to a regular expression, so "BADTYPE (1)" is
  // matched as written. Padding is done before this, or the added backslashes would count towards
  // the column width.
  auto escape = [](const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); };
  return escape(Padded(tag, 10)) + " : " + kStamp + " : " + escape(Padded(context, 40)) + " : " + escape(message);
}

// The pattern must cover the whole line, so a leftover CR or LF fails unless the pattern names it.
void ExpectLine(const std::string& line, const std::string& pattern) {
  EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << "line:    [" << line << "]\npattern: [" << pattern << "]";
}

// Receives what the process sends to the debugger output through the
// system's shared debug buffer.
class DebugOutputListener {
 public:
  // The three DBWIN names are fixed by Windows; OutputDebugString looks for them. The thread is
  // started last because Run uses the lock, the events and the view at once.
  DebugOutputListener() {
    InitializeCriticalSection(&lock_);
    bufferReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    dataReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER");
    view_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferSize));
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  // The thread must have ended before anything is closed, as it still reads the view and signals
  // the events.
  ~DebugOutputListener() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    for (HANDLE h : {thread_, stop_, mapping_, dataReady_, bufferReady_}) CloseHandle(h);
    UnmapViewOfFile(view_);
    DeleteCriticalSection(&lock_);
  }
  bool Ready() const { return view_ != nullptr; }
  // What this process sent since the last call. OutputDebugString returns
  // before the listener has copied the text, so a line sent just before a
  // plain take could land in the next one: a mark sent now arrives after
  // every earlier line of this process, and the lines before it are the ones
  // asked for.
  std::vector<std::string> TakeUpToMark() {
    char mark[64];
    // The number makes each mark unique, so a mark that arrives late cannot end a later take.
    wsprintfA(mark, "listener mark %lu", ++marks_);
    OutputDebugStringA(mark);
    std::vector<std::string> taken;
    // Gives up after about 5 seconds, and then reports a failure and returns no lines.
    for (int waited = 0; waited < 5000; waited += 10) {
      EnterCriticalSection(&lock_);
      auto found = std::find(received_.begin(), received_.end(), std::string(mark));
      if (found != received_.end()) {
        taken.assign(received_.begin(), found);
        // Removes the mark together with the lines before it; lines that arrived after it stay for
        // the next call.
        received_.erase(received_.begin(), found + 1);
        LeaveCriticalSection(&lock_);
        return taken;
      }
      LeaveCriticalSection(&lock_);
      Sleep(10);
    }
    ADD_FAILURE() << "the listener never received its mark " << mark;
    return taken;
  }

 private:
  static const DWORD kBufferSize = 4096;
  static DWORD WINAPI Run(void* self) {
    auto* listener = static_cast<DebugOutputListener*>(self);
    // The order matters: data is index 0 and keeps the loop going, stop is index 1 and ends it.
    // When both are signalled the lower index wins, so a waiting line is still taken.
    HANDLE waits[] = {listener->dataReady_, listener->stop_};
    // Tells senders that the buffer is free; without it the first one would find no reader ready.
    SetEvent(listener->bufferReady_);
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
      // The buffer starts with the sender's process id; other programs of
      // the test run may be talking to the debugger too.
      DWORD sender = *reinterpret_cast<const DWORD*>(listener->view_);
      // Copied before the buffer is released below, because the next sender overwrites it.
      std::string text(listener->view_ + sizeof(DWORD));
      if (sender == GetCurrentProcessId()) {
        EnterCriticalSection(&listener->lock_);
        listener->received_.push_back(text);
        LeaveCriticalSection(&listener->lock_);
      }
      SetEvent(listener->bufferReady_);
    }
    return 0;
  }

  HANDLE bufferReady_, dataReady_, mapping_, stop_, thread_;
  char* view_;
  CRITICAL_SECTION lock_;
  std::vector<std::string> received_;
  unsigned long marks_ = 0;
};
}  // namespace

// The mask is read as hexadecimal: 10E is 100 + 8 + 4 + 2, which gives Memory, Info, Error and
// Warning, listed from the lowest bit up. 14 is 10 + 4, Debug and Error.
TEST(Log, HeaderNamesTheEnabledTypesInBitOrder) {
  struct Case {
    const wchar_t* flags;
    std::string names;
  } cases[] = {
      {L"10E", "Warning, Error, Info, Memory"},
      {L"1FE", "Warning, Error, Info, Debug, DebugVerbose, CallEnter, CallExit, Memory"},
      {L"14", "Error, Debug"},
  };
  for (const auto& c : cases) {
    // Without the file target: the header is written all the same.
    ScopedLogFile log(c.flags, L"4");
    std::vector<std::string> lines = log.Lines();
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], Padded("Type", 10) + "   " + Padded("TimeStamp", 23) + "   " + Padded("Context", 40) +
                            "   Notes -  " + c.names);
    EXPECT_EQ(lines[1], std::string(10, '-') + "   " + std::string(23, '-') + "   " + std::string(40, '-') +
                            "   " + std::string(8, '-') + " " + std::string(10, '-'));
    EXPECT_EQ(lines.size(), 2u) << "the Info line of LogInitialize has no file target here";
  }
}

TEST(Log, LinesCarryTagTimestampAndContext) {
  ScopedLogFile log(L"1FF", L"2");
  LogPrintf(LogType::Info, _T("CReadFile::OpenFile"), _T("Returning %lx"), 0x80004005UL);
  // With two type bits set, the line carries the tag ERROR, not INFO.
  LogPrintf(LogType::Error | LogType::Info, _T("ctx"), _T("two bits"));
  // Bit 1 has no type name but is part of mask 1FF, so the line is written with its number as the
  // tag.
  LogPrintf(1, _T("ctx"), _T("odd"));
  // 0x200 + 1 = 513. The mask lacks 0x200, yet the line is written and its tag shows the whole
  // value.
  LogPrintf(0x200 | 1, _T("ctx"), _T("high"));
  // Without a context the column is left out altogether, not filled with blanks.
  LogPrintf(LogType::Memory, nullptr, _T("no context"));
  LogContext(LogType::CallEnter, _T("OrvaQTServer::Close"));
  LogAssert(true, _T("never"));
  LogAssert(false, _T("assert text"));
  // Longer than the 40-character column, which widens for it instead of cutting it.
  Text longContext(60, _T('c'));
  LogPrintf(LogType::Debug, longContext.c_str(), _T("%s"), _T("wide column"));
  // This call and the three after it build one line: the text, two dots and the line end.
  LogPrintfNoNewline(LogType::Debug, _T("OrvaQTServer::WaitFor"), _T("waiting"));
  LogText(LogType::Debug, _T("."));
  LogText(LogType::Debug, _T("."));
  LogText(LogType::Debug, _T("\n"));

  std::vector<std::string> lines = log.Lines();
  // Two header lines, the Info line of LogInitialize and nine logged lines; the assert that holds
  // writes nothing.
  ASSERT_EQ(lines.size(), 12u) << log.Contents();
  ExpectLine(lines[2], LinePattern("INFO", "LogInitialize", Narrow(Wide(log.Path()))));
  ExpectLine(lines[3], LinePattern("INFO", "CReadFile::OpenFile", "Returning 80004005"));
  ExpectLine(lines[4], LinePattern("ERROR", "ctx", "two bits"));
  ExpectLine(lines[5], LinePattern("BADTYPE (1)", "ctx", "odd"));
  ExpectLine(lines[6], LinePattern("BADTYPE (513)", "ctx", "high"));
  ExpectLine(lines[7], std::string("MEMORY     : ") + kStamp + " : no context");
  ExpectLine(lines[8], LinePattern("ENTERING", "OrvaQTServer::Close", ""));
  ExpectLine(lines[9], LinePattern("ERROR", "assert text", ""));
  ExpectLine(lines[10], LinePattern("DEBUG", std::string(60, 'c'), "wide column"));
  ExpectLine(lines[11], LinePattern("DEBUG", "OrvaQTServer::WaitFor", "waiting.."));
  // Each line end reaches the file as CR LF.
  EXPECT_EQ(log.Contents().find("\r\n"), lines[0].size());
}

TEST(Log, MasksChooseTypesAndTargets) {
  struct Case {
    const wchar_t* flags;
    const wchar_t* targets;
    int wantFlags;
    int wantTargets;
    bool infoInFile;
  } cases[] = {
      {L"0", L"0", 0, 6, false},       // Flags '0' turns everything off; TargetFlags '0' keeps the default
      {L"zz", L"zz", 0, 6, false},     // unparsable text counts as 0
      {L"8", L"4", 8, 4, false},       // debugger only
      {L"0x108", L"2", 0x108, 2, true},
  };
  for (const auto& c : cases) {
    ScopedLogFile log(c.flags, c.targets);
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(LogFlags(), c.wantFlags);
    EXPECT_EQ(LogTargetFlags(), c.wantTargets);
    // Reaches the file only if the type mask has 8 and the target mask has 2. The third case
    // passes the type but has only target 4, so the file stays without it.
    LogPrintf(LogType::Info, _T("MaskTest"), _T("info"));
    LogPrintf(LogType::Debug, _T("MaskTest"), _T("debug"));
    std::string contents = log.Contents();
    EXPECT_EQ(contents.find("MaskTest") != std::string::npos, c.infoInFile) << contents;
    // None of the masks contains 0x10, the Debug bit.
    EXPECT_EQ(contents.find("debug"), std::string::npos) << contents;
  }
}

TEST(Log, SendsLinesToTheDebuggerOutput) {
  // Made before the log, so its buffer is there when the first line is sent.
  DebugOutputListener listener;
  ASSERT_TRUE(listener.Ready());
  ScopedLogFile log(L"10E", L"6");
  // Throws away what starting the log sent to the debugger, so that the next take holds only the
  // lines below.
  listener.TakeUpToMark();
  LogPrintf(LogType::Warning, _T("Debugger"), _T("to both %d"), 2);
  LogPrintf(LogType::Debug, _T("Debugger"), _T("nowhere"));
  // LogText adds no prefix and no line end, and the text arrives as it is.
  LogText(LogType::Info, _T("raw"));
  std::vector<std::string> got = listener.TakeUpToMark();
  ASSERT_EQ(got.size(), 2u);
  ExpectLine(got[0], LinePattern("WARNING", "Debugger", "to both 2") + "\n");
  EXPECT_EQ(got[1], "raw");
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 5u) << log.Contents();
  // The debugger gets the line with a bare LF, while Lines has already stripped the line end from
  // the file's copy.
  EXPECT_EQ(lines[3] + "\n", got[0]);
  EXPECT_EQ(lines[4], "raw");
}

TEST(Log, CutsLongMessagesAndKeepsTheLineEnd) {
  ScopedLogFile log(L"8", L"2");
  Text message(400, _T('m'));
  LogPrintf(LogType::Info, _T("Cut"), _T("%s"), message.c_str());
  Text context(300, _T('k'));
  // Tag, timestamp and separators take 39 characters, so a context of 300 goes past the prefix
  // limit while the message goes past the line limit.
  LogPrintf(LogType::Info, context.c_str(), _T("%s"), message.c_str());
  Text raw(600, _T('r'));
  LogText(LogType::Info, raw.c_str());
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 6u) << log.Contents();
  ExpectLine(lines[3], LinePattern("INFO", "Cut", std::string(LogMessageMax, 'm')));
  // The prefix is cut at 255 characters, the whole line at 511 with its end.
  EXPECT_EQ(lines[4].size(), static_cast<size_t>(LogLineMax - 1));
  // The separator starts exactly where the cut prefix ends, so the message can still be told apart
  // from a cut context.
  EXPECT_EQ(lines[4].substr(LogPrefixMax, 5), " : mm");
  EXPECT_EQ(lines[5], std::string(LogLineMax, 'r'));
}

TEST(Log, FileCanBeRemovedBetweenLinesAndUnreachableFileLosesLines) {
  ScopedLogFile log(L"8", L"2");
  // Deleting works only while the log keeps no handle open that forbids it.
  ASSERT_TRUE(DeleteFile(log.Path().c_str()));
  LogPrintf(LogType::Info, _T("After"), _T("removal"));
  std::vector<std::string> lines = log.Lines();
  // The file is made anew by the next line, without the two header lines.
  ASSERT_EQ(lines.size(), 1u);
  ExpectLine(lines[0], LinePattern("INFO", "After", "removal"));

  Text missingFolder = log.Path() + _T(".missing\\x.log");
  LogInitialize(missingFolder.c_str());
  LogPrintf(LogType::Info, _T("Lost"), _T("line"));  // no crash, nothing written
  EXPECT_EQ(GetFileAttributes(missingFolder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Log, TimestampNeedsARoomyBuffer) {
  // One character short of the 40 that FormatTimestamp asks for. The # signs show that it leaves a
  // too small buffer untouched.
  TCHAR small[39];
  for (TCHAR& c : small) c = _T('#');
  FormatTimestamp(small, 39);
  EXPECT_EQ(small[0], _T('#'));
  TCHAR buffer[40] = {};
  SYSTEMTIME before = GetUtcTime();
  FormatTimestamp(buffer, 40);
  std::string stamp(buffer, buffer + _tcslen(buffer));
  EXPECT_TRUE(std::regex_match(stamp, std::regex(kStamp))) << stamp;
  EXPECT_EQ(std::stoi(stamp.substr(0, 4)), before.wYear);
}

// These need the process's first log state; they run in a child process.
TEST(LogFreshProcess, DISABLED_DefaultsWithoutLoggerKey) {
  // Both masks are absent from the registry, so the built-in values apply: 10E for the types and
  // 6, file and debugger, for the targets.
  ScopedLogFile log;
  EXPECT_EQ(LogFlags(), 0x10E);
  EXPECT_EQ(LogTargetFlags(), 6);
  LogPrintf(LogType::Info, _T("Fresh"), _T("info"));
  LogPrintf(LogType::Debug, _T("Fresh"), _T("debug"));
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u) << log.Contents();
  EXPECT_NE(lines[0].find("Notes -  Warning, Error, Info, Memory"), std::string::npos) << lines[0];
  ExpectLine(lines[3], LinePattern("INFO", "Fresh", "info"));
}

TEST(LogFreshProcess, DISABLED_WarnsOnceWhenTheFileGrowsBig) {
  ScopedLogFile log(L"10E", L"2");
  // Empties the file, header lines included, so that its size is exactly what is set below.
  HANDLE file = CreateFile(log.Path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  // One byte past the limit, which is the 10000001 quoted in the warning. SetEndOfFile stretches
  // the file without writing the content out.
  size.QuadPart = LogBigFileBytes + 1;
  SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);

  LogPrintf(LogType::Info, _T("Big"), _T("first"));
  LogPrintf(LogType::Info, _T("Big"), _T("second"));
  std::string contents = log.Contents();
  // Skips the filler, leaving only what the two calls appended.
  std::string tail = contents.substr(static_cast<size_t>(LogBigFileBytes + 1));
  std::vector<std::string> lines = SplitLines(tail);
  ASSERT_EQ(lines.size(), 3u) << tail;
  // The warning comes before the line that found the file too big, and the second call adds none.
  // SplitLines leaves the CR on each line, so the patterns end in it.
  ExpectLine(lines[0], LinePattern("WARNING", "Log file is getting big (10000001). Consider deleting or backing up", "") + "\r");
  ExpectLine(lines[1], LinePattern("INFO", "Big", "first") + "\r");
  ExpectLine(lines[2], LinePattern("INFO", "Big", "second") + "\r");
}

TEST(Log, FreshProcessBehaviour) {
  // One child for each test, since a shared process would hand the second test the log state left
  // by the first.
  for (const char* test : {"LogFreshProcess.DISABLED_DefaultsWithoutLoggerKey",
                           "LogFreshProcess.DISABLED_WarnsOnceWhenTheFileGrowsBig"}) {
    EXPECT_EQ(RunTestInFreshProcess(test), 0ul) << test << " failed in its own process";
  }
}
