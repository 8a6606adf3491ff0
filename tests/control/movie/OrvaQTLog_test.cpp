// The reader's log lines, in a process of its own: the log starts once, and
// the first sound read of the process logs its failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "MovieTestData.h"
#include "OrvaQT.h"
#include "QelLog.h"
#include "RegistryScope.h"
#include "TestFiles.h"


namespace {

// True when one single line holds both texts, so a context and a message from different lines do
// not count as a match.
bool HasLine(const std::string& log, const std::string& context, const std::string& message) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // A last line without a newline ends at the end of the text; start then passes log.size() and
    // the loop stops.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (line.find(context) != std::string::npos && line.find(message) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

TEST(OrvaQTLog, ReaderLines) {
  RegistryScope scope({{HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\LOGGER"}});
  // Both values are written before LogInitialize, because the log starts once in this process.
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\LOGGER", L"Flags", L"1fe"));
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\LOGGER", L"TargetFlags", L"2"));
  TempFolder folder;
  const std::string path = folder.PathA() + "movie.log";
  LogInitialize(path.c_str());

  OrvaQT reader;
  ASSERT_EQ(reader.ReadHeaders(MovieDataPath("dslr1080.mov").c_str()), 1);
  // Room for 48000 frames of two 16-bit channels, 4 bytes a frame; both reads below need far less.
  std::vector<unsigned char> sound(4 * 48000);
  unsigned int bytes = 0;
  // Past the end on the process's first read: the failure is logged.
  ASSERT_TRUE(reader.SetAudioTrackPointers(60000));
  ASSERT_TRUE(reader.ReadAudioTracks(10, 2, sound.data(), &bytes));
  // 10 frames x 2 channels x 2 bytes: the full count is reported even though the position lies
  // behind the sound.
  EXPECT_EQ(bytes, 40u);
  ASSERT_TRUE(reader.SetAudioTrackPointers(1000));
  ASSERT_TRUE(reader.ReadAudioTracks(480, 2, sound.data(), &bytes));
  OrvaQT other;
  EXPECT_EQ(other.ReadHeaders(MovieDataPath("notamovie.mov").c_str()), 0);

  std::string log;
  ASSERT_TRUE(ReadWholeFile(std::wstring(path.begin(), path.end()), &log));
  struct Expected {
    const char* context;
    const char* message;
  };
  const Expected lines[] = {{"OrvaQT::SetAudioTrackPointers", "60000(1)"},
                            {"OrvaQT::ReadAudioTracks", "samplesToRead: 10)"},
                            {"CopySoundFromMovie()", "GetMediaSample returned -2015"},
                            {"OrvaQT::SetAudioTrackPointers", "1000(1)"},
                            {"OrvaQT::ReadAudioTracks", "samplesToRead: 480)"},
                            {"OrvaQT::ReadHeaders", "OpenMovieFile returned"}};
  // Each pair is searched through the whole log, so the order of the lines is not checked. The log
  // itself is printed with a failure.
  for (const Expected& e : lines) EXPECT_TRUE(HasLine(log, e.context, e.message)) << e.context << " " << e.message << "\n" << log;
}

}  // namespace
