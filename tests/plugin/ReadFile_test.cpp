// Read file and streams through the loaded plug-in, against a stand-in
// decoding server inside the test process: formats, scales, frames, audio
// and the ways an open fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "BoxWatcher.h"
#include "FakeServer.h"
#include "FormatTables.h"
#include "MxfWriter.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "ProxyFile.h"
#include "RegistryScope.h"
#include "SfIds.h"
#include "TestFiles.h"

namespace {

// The settings key below HKEY_CURRENT_USER. The fixture hands it to its RegistryScope, and
// SetSetting writes below it, so the scope has to cover the same key that the tests change.
const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";



// Writes the object bytes of value at a byte offset. The callers spell T out because it alone
// decides how many bytes change: a plain 1 would be an int and, put at offset 100, would also
// overwrite the 16-bit field at 102. Nothing checks the range, so offset plus sizeof T must lie
// within the vector.
template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  // A copy instead of a cast pointer, as the vector holds plain bytes and the offset need not suit
  // the alignment of T.
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}


class ReadFile : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp at once. The test body is then skipped but TearDown still
    // runs, so TearDown has to cope with members that were never filled in.
    ASSERT_TRUE(Host().Module());
    server.header = FakeMovieHeader();
    ASSERT_TRUE(server.Start());
    movie = folder.Path() + L"clip.mov";
    ASSERT_TRUE(WriteWholeFile(movie, std::string("\0\0\0\x18" "ftypqt  \0\0\0\0", 16)));
    ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
  }
  void TearDown() override {
    // Closing comes first, while the server still runs, because closing an open read file sends it
    // a close request. The class object goes next and the server last.
    opened.Close();
    // Still null when SetUp stopped before CreateFileClass.
    if (fileClass) fileClass->Release();
    // Runs for a second time in the test that stops the server itself, so Stop has to bear being
    // called twice.
    server.Stop();
  }
  // Settings are stored as decimal text, so 1 becomes the string "1". The ASSERT leaves only this
  // helper: after a failed write the test is marked as failed but goes on.
  void SetSetting(const wchar_t* name, int value) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, name, std::to_wstring(value)));
  }

  // Declared first, so it is constructed before the other members and destroyed after them: the
  // registry scope spans the whole life of the server and of the opened movie.
  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  TempFolder folder;
  FakeServer server;
  std::wstring movie;
  // Owned by the fixture: the reference from CreateFileClass is given back in TearDown.
  ISfReadFileClass* fileClass = nullptr;
  HostMovie opened;
};

// Compares whole records byte by byte with ones laid out by hand at fixed offsets. Using
// SfStreamFormat for the expected side would hide a shift in the structure, since both sides would
// shift together.
TEST_F(ReadFile, FormatRecordsAreTheHostsBytes) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  ISfReadFile* file = opened.File();
  LONG count = 0;
  EXPECT_EQ(S_OK, file->GetStreamCount(&count));
  EXPECT_EQ(2, count);
  LONGLONG length = 0;
  EXPECT_EQ(S_OK, file->GetFileLength(&length));
  // Lengths count units of 100 ns: 30 / 24 = 1.25 seconds, which is 12,500,000 units.
  EXPECT_EQ(12500000, length) << "30 frames at 24 per second";
  EXPECT_EQ(0, file->IsFileClosed());

  // Two records back to back, filled with 0xCC so that a byte the plug-in forgets to clear differs
  // from the zero expected there.
  std::vector<uint8_t> records(2 * 184, 0xCC);
  // The size at the start of each record is input: the host states it before the call, and the
  // plug-in finds the second record by the first one's size.
  Put<uint32_t>(records, 0, 184);
  Put<uint32_t>(records, 184, 184);
  ASSERT_EQ(S_OK, file->GetStreamFormatInfo(reinterpret_cast<SfStreamFormat*>(records.data()), 0, 2));

  std::vector<uint8_t> video(184, 0), audio(184, 0);
  Put<uint32_t>(video, 0, 184);
  Put<int32_t>(video, 4, 2);
  Put<int64_t>(video, 8, 30);
  Put<int32_t>(video, 24, 64);
  Put<double>(video, 40, 24.0);
  Put<double>(video, 48, 1.0);
  // From offset 88 the video record holds a 40-byte bitmap header: its own size, width and height
  // here, then planes, bit count, compression, image size and the two resolutions in the Puts that
  // follow.
  const int32_t bitmap[] = {40, 1920, 1080};
  std::memcpy(video.data() + 88, bitmap, sizeof bitmap);
  Put<uint16_t>(video, 100, 1);
  Put<uint16_t>(video, 102, 24);
  Put<uint32_t>(video, 104, 0);
  // 5760 bytes a row times 1080 rows gives 6,220,800. 5760 is a multiple of 4, so the rows need no
  // padding.
  Put<uint32_t>(video, 108, 1920 * 3 * 1080);
  Put<int32_t>(video, 112, 10000);
  Put<int32_t>(video, 116, 10000);

  Put<uint32_t>(audio, 0, 184);
  Put<int32_t>(audio, 4, 1);
  Put<int64_t>(audio, 8, 48000);
  Put<uint32_t>(audio, 88, 32);  // room granted
  Put<uint32_t>(audio, 92, 18);  // bytes of the wave format
  // An 18-byte WAVEFORMATEX as nine 16-bit words: PCM, 2 channels, 48000 samples a second, 192000
  // bytes a second, 4 bytes a sample frame, 16 bits, no extra bytes. The two rates are 32 bits
  // wide and so take two words each, low word first: 192000 is 0x2EE00, stored as 0xEE00 and 2.
  const uint16_t wave[] = {1, 2, 48000 & 0xFFFF, 0, 192000 & 0xFFFF, 192000 >> 16, 4, 16, 0};
  std::memcpy(audio.data() + 96, wave, sizeof wave);

  for (size_t i = 0; i < 184; ++i) EXPECT_EQ(video[i], records[i]) << "video record byte " << i;
  for (size_t i = 0; i < 184; ++i) EXPECT_EQ(audio[i], records[184 + i]) << "audio record byte " << i;

  // Room for a single record only. The range has to be checked before anything is written, or the
  // case asking for three records would run past this variable.
  SfStreamFormat one = {};
  one.cbSize = 184;
  struct Case {
    LONG first, number;
    HRESULT expected;
  } cases[] = {{0, 3, E_UNEXPECTED}, {2, 1, E_UNEXPECTED}, {1, 2, E_UNEXPECTED}, {-1, 1, E_UNEXPECTED}, {1, 1, S_OK}};
  // With two streams, first and number must stay within 0 to 2 together: 1 and 2 would need a
  // third stream and fail, while 1 and 1 ask for the audio record alone.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, file->GetStreamFormatInfo(&one, c.first, c.number)) << c.first << "," << c.number;

  SfStreamFormat fromStream = {}, readFormat = {};
  EXPECT_EQ(S_OK, opened.Video()->GetFileVideoFormat(&fromStream));
  EXPECT_EQ(S_OK, opened.Video()->GetReadVideoFormat(&readFormat));
  EXPECT_EQ(0, std::memcmp(&fromStream, &readFormat, 184));
  // Only the 40 bytes of the bitmap header are compared. The stream's own format differs from the
  // file's record elsewhere: its aspect is 1.333, a value found nowhere in the record built above.
  EXPECT_EQ(0, std::memcmp(&fromStream.video, video.data() + 88, 40));
  EXPECT_EQ(1.3333333333333333, fromStream.aspect);
  EXPECT_EQ(S_OK, opened.Video()->SetReadVideoFormat(&fromStream));
  fromStream.frameRate = 25.0;
  // The stream takes back the format it gave out but does not convert: a changed rate is answered
  // with S_FALSE, which is not an error code, so a host testing with SUCCEEDED would miss the
  // refusal.
  EXPECT_EQ(S_FALSE, opened.Video()->SetReadVideoFormat(&fromStream));

  SfStreamFormat audioFormat = {};
  EXPECT_EQ(S_OK, opened.Audio()->GetReadAudioFormat(&audioFormat));
  EXPECT_EQ(32u, audioFormat.detail);
  EXPECT_EQ(0, std::memcmp(&audioFormat.audio, audio.data() + 88, 88));
  EXPECT_EQ(S_OK, opened.Audio()->SetReadAudioFormat(&audioFormat));
  audioFormat.audio.wfx.nChannels = 1;
  EXPECT_EQ(S_FALSE, opened.Audio()->SetReadAudioFormat(&audioFormat));

  LONG type = -1, index = -1;
  // Stream 1 of the file is audio, type 1, and the first of its type, hence index 0. An index past
  // the end and a negative one get different error codes.
  EXPECT_EQ(S_OK, file->GetStreamType(1, &type, &index));
  EXPECT_EQ(1, type);
  EXPECT_EQ(0, index);
  EXPECT_EQ(E_INVALIDARG, file->GetStreamType(2, &type, &index));
  EXPECT_EQ(E_UNEXPECTED, file->GetStreamType(-1, &type, &index));

  wchar_t text[64];
  EXPECT_EQ(S_OK, file->GetStreamInfoText(text, 64, 0, SfStreamTextFormat));
  EXPECT_STREQ(L"1920x1080", text);
  EXPECT_EQ(S_OK, file->GetStreamInfoText(text, 64, 1, SfStreamTextFormat));
  EXPECT_STREQ(L"Stereo (Tracks 1,2)", text);
  EXPECT_EQ(E_UNEXPECTED, file->GetStreamInfoText(text, 64, 2, SfStreamTextName));
  EXPECT_EQ(S_OK, file->GetFileInfoText(text, 64, SfFileTextName));
  EXPECT_STREQ(L"Orva (Quicktime) File", text);
  char fourcc[12];
  EXPECT_EQ(S_OK, file->GetStreamInfo(fourcc, 4, 0, SfStreamInfoFourCC));
  // Compared as four raw bytes, because a length of 4 leaves no room for a terminating zero.
  EXPECT_EQ(0, std::memcmp(fourcc, "CORV", 4));
  EXPECT_EQ(S_OK, file->GetStreamInfo(fourcc, 12, 1, SfStreamInfoFourCC));
  EXPECT_EQ(0, std::memcmp(fourcc, "Uncompressed", 12));
}

// Texts and records go into the host's buffers with nothing written past
// what the answer needs: a stated length may be more than the buffer holds.
TEST_F(ReadFile, HostBuffersGetNoMoreThanTheAnswer) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  ISfReadFile* file = opened.File();
  // Lengths count characters and include the terminating zero: 5 leaves room for the four letters
  // of Orva, and 1 for the zero alone.
  struct TextCase {
    LONG length;
    const wchar_t* expected;
  } texts[] = {{64, L"Orva (Quicktime) File"}, {5, L"Orva"}, {1, L""}};
  for (const auto& c : texts) {
    wchar_t text[64];
    // The filler shows writes that a string comparison cannot see, such as clearing the rest of
    // the buffer up to the stated length.
    wmemset(text, L'#', 64);
    EXPECT_EQ(S_OK, file->GetFileInfoText(text, c.length, SfFileTextName)) << c.length;
    EXPECT_STREQ(c.expected, text) << c.length;
    size_t end = wcslen(c.expected) + 1;
    for (size_t i = end; i < 64; ++i) ASSERT_EQ(L'#', text[i]) << "length " << c.length << ", character " << i;
  }
  wchar_t untouched = L'#';
  // A length of 0 must suppress even the terminating zero, as there is no character that could
  // take it.
  EXPECT_EQ(S_OK, file->GetStreamInfoText(&untouched, 0, 0, SfStreamTextName));
  EXPECT_EQ(L'#', untouched) << "no room at all: nothing written";

  // This text has 12 characters and, unlike those above, loses its terminator before it loses a
  // letter: 12 gives the bare letters, 13 adds the zero, and 16 writes no more than 13.
  struct NameCase {
    LONG length;
    size_t written;
  } names[] = {{12, 12}, {13, 13}, {16, 13}};
  for (const auto& c : names) {
    char name[16];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(S_OK, file->GetStreamInfo(name, c.length, 1, SfStreamInfoFourCC)) << c.length;
    EXPECT_EQ(0, std::memcmp(name, "Uncompressed", 12)) << c.length;
    if (c.written == 13) {
      EXPECT_EQ('\0', name[12]) << "terminated when there is room";
    }
    for (size_t i = c.written; i < sizeof name; ++i) ASSERT_EQ('x', name[i]) << "length " << c.length << ", byte " << i;
  }

  // A record that states more than its 184 bytes keeps its size; the bytes
  // beyond the record are not the plug-in's to clear.
  std::vector<uint8_t> record(184 + 64, 0xEE);
  // States 184 + 64 = 248 bytes, all of them present in the vector, so that clearing by the stated
  // size would show in the last 64 bytes and not as a crash.
  Put<uint32_t>(record, 0, static_cast<uint32_t>(record.size()));
  ASSERT_EQ(S_OK, file->GetStreamFormatInfo(reinterpret_cast<SfStreamFormat*>(record.data()), 0, 1));
  uint32_t size = 0;
  std::memcpy(&size, record.data(), 4);
  EXPECT_EQ(record.size(), size);
  EXPECT_EQ(2, record[4]) << "the video record was written";
  for (size_t i = 184; i < record.size(); ++i) ASSERT_EQ(0xEE, record[i]) << "byte " << i;
}

// The next record lies where the stated size says, as long as a record could
// be that large (one holding the largest wave format there can be); a larger
// stated size is no size, and the records are taken at their own 184 bytes.
TEST_F(ReadFile, FormatRecordStridesAreBoundedByWhatARecordCanBe) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  // 88 bytes before the format block, 8 for its two size fields, 18 for WAVEFORMATEX and 0xFFFF
  // for the most extra bytes its 16-bit cbSize can state: 65,649 in all. The cases test this value
  // and the next one up.
  constexpr uint32_t LargestRecord = 88 + 8 + 18 + 0xFFFF;
  const struct {
    uint32_t stated;
    uint32_t stride;  // where the second record must lie
  } cases[] = {{184 + 64, 184 + 64}, {LargestRecord, LargestRecord}, {LargestRecord + 1, 184},
               {0x7FFFFFF0, 184}, {0xFFFFFFF0, 184}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stated);
    // Room for the second record at either place, so that a wrong stride shows as a wrong byte.
    std::vector<uint8_t> records(LargestRecord + 1 + 184, 0xEE);
    Put<uint32_t>(records, 0, c.stated);
    // The second record's size is put where the record is expected. If the plug-in looked
    // elsewhere it would find filler there, and the checks at the stride would fail.
    Put<uint32_t>(records, c.stride, 184);
    ASSERT_EQ(S_OK, opened.File()->GetStreamFormatInfo(reinterpret_cast<SfStreamFormat*>(records.data()), 0, 2));
    uint32_t first = 0, second = 0;
    std::memcpy(&first, records.data(), 4);
    std::memcpy(&second, records.data() + c.stride, 4);
    // A size within the bound is left as stated, while one beyond it is replaced by 184 in the
    // host's record. With 65,650 stated, the host reads 184 back and can step to the second record
    // by it.
    EXPECT_EQ(c.stride, first) << "the first record's size as taken";
    EXPECT_EQ(184u, second);
    EXPECT_EQ(2, records[4]) << "video first";
    EXPECT_EQ(1, records[c.stride + 4]) << "the audio record at the stride";
    for (size_t i = c.stride + 184; i < records.size(); ++i) ASSERT_EQ(0xEE, records[i]) << "byte " << i;
  }
}

// The host may release the read file while it still holds its streams:
// every call on them then fails cleanly instead of reaching freed memory.
TEST_F(ReadFile, StreamsHeldPastTheirReadFileFailCleanly) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  ISfReadVideoStream* video = opened.Video();
  ISfReadAudioStream* audio = opened.Audio();
  ASSERT_NE(nullptr, video);
  ASSERT_NE(nullptr, audio);
  // One extra reference for each stream, taken before Close gives back the host's. Without it the
  // pointers would dangle and the calls below would prove nothing.
  video->AddRef();
  audio->AddRef();
  opened.Close();  // the streams' host references, then the read file

  LONGLONG value = 0;
  // Starts at 7 so that the 0 checked after the calls must have been written by one of them.
  LONG number = 7, type = 0;
  DWORD word = 0;
  double scale = 0;
  SfStreamFormat format = {};
  format.cbSize = sizeof format;
  SfFrameInfo info = {};
  HostMemoryToken token(64);
  ISfReadFileClass* owner = nullptr;
  struct Call {
    std::string name;
    HRESULT got;
  };
  // The results are collected first and judged in one loop, so one wrong answer does not keep the
  // other calls from being made, and each failure is reported by name.
  std::vector<Call> calls;
  // What both kinds of stream share.
  for (ISfReadStream* stream : {static_cast<ISfReadStream*>(video), static_cast<ISfReadStream*>(audio)}) {
    const std::string kind = stream == static_cast<ISfReadStream*>(video) ? "video " : "audio ";
    EXPECT_EQ(nullptr, stream->GetOwner()) << kind;
    calls.insert(calls.end(), {
                                  {kind + "GetFileClass", stream->GetFileClass(&owner)},
                                  {kind + "GetStreamCaps", stream->GetStreamCaps(&word)},
                                  {kind + "GetStreamType", stream->GetStreamType(&type, &number, &number)},
                                  {kind + "GetStreamLength", stream->GetStreamLength(&value)},
                                  {kind + "GetStreamStart", stream->GetStreamStart(&value)},
                                  {kind + "SetStreamData", stream->SetStreamData(1)},
                                  {kind + "Close", stream->Close()},
                              });
  }
  // The elements of a braced list are evaluated from left to right, so the audio Read is the last
  // call here that is given number, and number then holds what it left.
  calls.insert(calls.end(), {
      {"video GetFrameCount", video->GetFrameCount(&value)},
      {"video GetReadVideoFormat", video->GetReadVideoFormat(&format)},
      {"video GetFileVideoFormat", video->GetFileVideoFormat(&format)},
      {"video SetReadVideoFormat", video->SetReadVideoFormat(&format)},
      {"video GetFrameBufferSize", video->GetFrameBufferSize(0, nullptr, &word)},
      {"video GetFrameInfo", video->GetFrameInfo(0, nullptr, &info)},
      {"video GetFrame", video->GetFrame(0, nullptr, &token, &info, &word)},
      {"video GetFrameDurationFromTime", video->GetFrameDurationFromTime(0, &value)},
      {"video GetFrameDurationFromIndex", video->GetFrameDurationFromIndex(0, &value)},
      {"video SetVideoScale", video->SetVideoScale(0.5)},
      {"video GetVideoScale", video->GetVideoScale(&scale)},
      {"video GetFrameRate", video->GetFrameRate(&scale)},
      {"audio GetSampleCount", audio->GetSampleCount(&value)},
      {"audio GetAudioCellSize", audio->GetAudioCellSize(&number)},
      {"audio GetReadAudioFormat", audio->GetReadAudioFormat(&format)},
      {"audio GetFileAudioFormat", audio->GetFileAudioFormat(&format)},
      {"audio SetReadAudioFormat", audio->SetReadAudioFormat(&format)},
      {"audio Read", audio->Read(0, &token, 4, &number)},
      {"audio GetAsyncReadInfo", audio->GetAsyncReadInfo(nullptr)},
      {"audio Reserved18", audio->Reserved18()},
  });
  for (const auto& c : calls) EXPECT_EQ(E_UNEXPECTED, c.got) << c.name;
  EXPECT_EQ(0, number) << "the audio read counts nothing";
  EXPECT_EQ(nullptr, owner);
  // The streams still answer the COM calls and go with their last reference.
  void* again = nullptr;
  EXPECT_EQ(S_OK, video->QueryInterface(IID_ISfReadStream, &again));
  // The test's own reference plus the one from QueryInterface make two, so this release returns 1
  // and the next returns 0. Other counts would mean that Close released too many references or too
  // few.
  EXPECT_EQ(1u, static_cast<IUnknown*>(again)->Release());
  EXPECT_EQ(0u, video->Release());
  EXPECT_EQ(0u, audio->Release());
}

// Follows the requests of one read file through open, reopen and close. Opening an open file first
// sends a close, so the server is not left holding the earlier movie, and closing a closed file
// sends nothing.
TEST_F(ReadFile, ReopeningClosesTheServersMovieFirst) {
  ISfReadFile* file = nullptr;
  ASSERT_EQ(S_OK, fileClass->Open(&file, nullptr, nullptr, movie.c_str(), SfOpenFileNow));
  EXPECT_EQ(S_OK, file->OpenFile(GENERIC_READ, FILE_SHARE_READ));
  EXPECT_EQ(0, file->IsFileClosed());
  EXPECT_EQ(S_OK, file->CloseFile());
  EXPECT_EQ(1, file->IsFileClosed());
  EXPECT_EQ(S_OK, file->CloseFile()) << "closing a closed file";
  auto requests = server.Requests();
  std::vector<int32_t> codes;
  for (const auto& r : requests) codes.push_back(r.code);
  // Open reads the headers, OpenFile closes and reads them again, CloseFile closes, and the second
  // CloseFile adds no fifth entry.
  const std::vector<int32_t> expected = {OQTSM_READ_HEADERS, OQTSM_CLOSE, OQTSM_READ_HEADERS, OQTSM_CLOSE};
  EXPECT_EQ(expected, codes);
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ(0, requests[2].serverId) << "a closed client asks for a new server";
  EXPECT_EQ(requests[2].path, requests[0].path);

  ISfReadFile* clone = nullptr;
  ASSERT_EQ(S_OK, file->Clone(&clone));
  // A clone takes over the file name but not the open state, so the host has to open it before
  // use.
  EXPECT_EQ(1, clone->IsFileClosed());
  wchar_t name[300] = {};
  EXPECT_EQ(S_OK, clone->GetFileName(name, 300));
  EXPECT_EQ(movie, name);
  EXPECT_EQ(0u, clone->Release());
  EXPECT_EQ(0u, file->Release());
}

// Without sound, or with sound of a layout the control program does not
// serve (the header's 0 channels), the movie has its video stream only.
TEST_F(ReadFile, AMovieWithoutSoundItCanServeHasOneStream) {
  // Three ways to have no usable sound: no sample frames despite 2 channels, frames with 0
  // channels, and a channel count other than the stereo served above.
  struct Case {
    const char* what;
    int64_t frames;
    int channels;
  } cases[] = {{"no sound", 0, 2}, {"a layout not served", 48000, 0}, {"six channels", 48000, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The running server's header is replaced between opens. It takes effect because each new open
    // asks for the headers again.
    server.header = FakeMovieHeader(c.frames);
    server.header.audioChannels = c.channels;
    ISfReadFile* file = nullptr;
    ASSERT_EQ(S_OK, fileClass->Open(&file, nullptr, nullptr, movie.c_str(), SfOpenFileNow));
    LONG count = 0;
    file->GetStreamCount(&count);
    EXPECT_EQ(1, count);
    void* stream = nullptr;
    // Index 1 does not exist in a file with one stream. Index 0 does, but it is the video stream
    // and was asked for with the audio flag, so the two calls fail with different codes.
    EXPECT_EQ(E_UNEXPECTED, file->OpenStream(&stream, SfOpenAudio, 1));
    EXPECT_EQ(E_INVALIDARG, file->OpenStream(&stream, SfOpenAudio, 0)) << "video needs its flag";
    file->Release();
  }
}

TEST_F(ReadFile, DurationsFollowTheFrameRate) {
  struct Case {
    float rate;
    LONGLONG length;
  } cases[] = {{24.0f, 12500000}, {29.97f, 10010010}, {0.0f, 0}};
  for (const auto& c : cases) {
    server.header.frameRate = c.rate;
    HostMovie m;
    ASSERT_EQ(S_OK, m.Open(fileClass, movie)) << c.rate;
    LONGLONG fileLength = -1, videoLength = -1, audioLength = -1;
    EXPECT_EQ(S_OK, m.File()->GetFileLength(&fileLength));
    EXPECT_EQ(S_OK, m.Video()->GetStreamLength(&videoLength));
    EXPECT_EQ(S_OK, m.Audio()->GetStreamLength(&audioLength));
    // One unit of tolerance, because the float nearest to 29.97 is slightly smaller and the
    // quotient need not round to the same integer.
    EXPECT_NEAR(static_cast<double>(c.length), static_cast<double>(fileLength), 1.0) << c.rate;
    EXPECT_EQ(fileLength, videoLength) << c.rate;
    EXPECT_EQ(fileLength, audioLength) << "the audio stream reports the video's length";
    double rate = -1;
    EXPECT_EQ(S_OK, m.Video()->GetFrameRate(&rate));
    // The rate is expected as the float widened to double, not as the double 29.97: the header's
    // precision is all there is.
    EXPECT_EQ(static_cast<double>(c.rate), rate);
  }
}

struct ScaleCase {
  double scale;
  int divisor;
};
// Scale asked for and divisor given, shared by the two tests below. The halvings down to an eighth
// are met exactly, 0.1 gets the eighth, and 0.3, between a quarter and a half, gets the full size,
// as does 2.0.
const ScaleCase EightBitScales[] = {{1.0, 1}, {0.5, 2}, {0.25, 4}, {0.125, 8}, {0.1, 8}, {0.3, 1}, {2.0, 1}};

TEST_F(ReadFile, PreviewScalesPickTheFrameSize) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  ISfReadVideoStream* video = opened.Video();
  // The buffer size stays that of a full frame at each scale, though at an eighth the picture is
  // just 240 by 135. A host that allocates once can therefore change the scale without a new
  // buffer.
  const DWORD fullSize = 1920 * 3 * 1080;
  for (const auto& c : EightBitScales) {
    SfFrameInfo request = {}, info = {};
    request.scale = c.scale;
    ASSERT_EQ(S_OK, video->GetFrameInfo(3, &request, &info)) << c.scale;
    EXPECT_EQ(3, info.frame);
    // The answer holds the scale in effect and not the one asked for: 0.1 comes back as 0.125.
    EXPECT_EQ(1.0 / c.divisor, info.scale) << c.scale;
    EXPECT_EQ(1920 / c.divisor, info.format.biWidth) << c.scale;
    EXPECT_EQ(1080 / c.divisor, info.format.biHeight) << c.scale;
    EXPECT_EQ(fullSize, info.bufferSize) << c.scale;
    EXPECT_EQ(fullSize, info.format.biSizeImage) << c.scale;
    EXPECT_EQ(0u, info.format.biCompression);
    EXPECT_EQ(64u, info.detail);
    EXPECT_EQ(24.0, info.frameRate);
    EXPECT_EQ(0u, info.rowBytes);

    EXPECT_EQ(S_OK, video->SetVideoScale(c.scale));
    double back = 0;
    EXPECT_EQ(S_OK, video->GetVideoScale(&back));
    EXPECT_EQ(1.0 / c.divisor, back) << c.scale;
  }
  EXPECT_EQ(E_INVALIDARG, video->GetFrameInfo(0, nullptr, nullptr));
  DWORD size = 0;
  EXPECT_EQ(S_OK, video->GetFrameBufferSize(0, nullptr, &size));
  EXPECT_EQ(fullSize, size);
}

TEST_F(ReadFile, FramesComeFromTheServerAtTheRequestedSize) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  const size_t fullSize = 1920 * 3 * 1080;
  for (const auto& c : EightBitScales) {
    HostMemoryToken token(fullSize);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, opened.GetFrame(7, c.scale, &token, &info, &bytes)) << c.scale;
    int w = 1920 / c.divisor, h = 1080 / c.divisor;
    // Rows are padded to a multiple of 4 bytes. At an eighth that is 240 × 3 = 720 bytes, already
    // a multiple, times 135 rows: 97,200 bytes delivered into a buffer of 6,220,800.
    size_t expected = static_cast<size_t>((w * 3 + 3) / 4 * 4) * h;
    EXPECT_EQ(expected, bytes) << c.scale;
    const ServerFrameRequest r = server.Requests().back().frame;
    // The height goes to the server negated, 240 by -135 at an eighth, although the frame info
    // gives the host a positive one. The source size stays 1920 by 1080 whatever the scale.
    const int32_t want[8] = {7, 3, w, -h, 1920, 1080, 0, 0};
    const int32_t got[8] = {r.frame, r.pixelType, r.width, r.height, r.sourceWidth, r.sourceHeight, r.markMode, r.unused};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(want[i], got[i]) << "scale " << c.scale << " field " << i;
    // Looks at each 997th byte to keep the test quick. 997 is prime and does not divide the row
    // length, so the samples wander across the columns.
    for (size_t i = 0; i < expected; i += 997) ASSERT_EQ(FakePixel(7, i), token.Buffer()[i]) << i;
    EXPECT_EQ(0, token.Mapped()) << "unmapped before the answer";
  }
  HostMemoryToken token(fullSize);
  SfFrameInfo info = {};
  // Taken before the three failing calls. Each must be turned down before the server is asked, so
  // the count has to be unchanged after all of them.
  size_t asked = server.Requests().size();
  // The movie has 30 frames, numbered 0 to 29, so 30 is the first index past the end.
  EXPECT_EQ(S_FALSE, opened.GetFrame(30, 1.0, &token, &info, nullptr)) << "past the end";
  EXPECT_EQ(asked, server.Requests().size()) << "no request past the end";
  HostMemoryToken failing(fullSize, true);
  EXPECT_EQ(S_FALSE, opened.GetFrame(0, 1.0, &failing, &info, nullptr)) << "unmappable buffer";
  HostMemoryToken small(100);
  EXPECT_EQ(S_FALSE, opened.GetFrame(0, 1.0, &small, &info, nullptr)) << "buffer too small";
  EXPECT_EQ(asked, server.Requests().size());
  // The failing paths return early, and each must have let go of the mutex, or the next request
  // from another thread would be stuck.
  EXPECT_TRUE(PluginMutexFree());
}

// Host threads share the stream; the plug-in mutex lets one request at a
// time cross the block, so every thread gets its own frame whole.
TEST_F(ReadFile, FramesFromSeveralThreadsArriveWhole) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  const double scales[] = {1.0, 0.5, 0.25, 0.125};
  // Counted in atomics by the threads and judged after the join, so a bad frame is counted without
  // stopping its thread.
  std::atomic<int> bad{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is shared
    // by reference, which holds since all of them are joined before the test ends.
    threads.emplace_back([&, t] {
      HostMemoryToken token(1920 * 3 * 1080);
      // Each thread takes every fourth frame from its own start, so the four cover frames 0 to 29
      // once: 8 + 8 + 7 + 7 = 30.
      for (int frame = t; frame < 30; frame += 4) {
        SfFrameInfo info = {};
        DWORD bytes = 0;
        if (opened.GetFrame(frame, scales[t], &token, &info, &bytes) != S_OK) {
          ++failed;
          continue;
        }
        // Shifting by t matches scales[t]: thread 3 asks for 0.125 and expects 1920 >> 3 = 240
        // columns. With a different size in each thread, an answer that went to the wrong one
        // shows in its width as well as in its bytes.
        int w = 1920 >> t, h = 1080 >> t;
        if (bytes != static_cast<DWORD>((w * 3 + 3) / 4 * 4 * h) || info.format.biWidth != w) ++bad;
        for (size_t i = 0; i < bytes; i += 4099)
          if (token.Buffer()[i] != FakePixel(frame, i)) {
            ++bad;
            break;
          }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, bad.load()) << "frames mixed between threads";
  EXPECT_EQ(31u, server.Requests().size()) << "one header and 30 frame requests";
}

TEST_F(ReadFile, TenBitModeAsksForV210AtFullSize) {
  // Both settings are written before the open, because the mode of a read file is fixed when it is
  // opened.
  SetSetting(L"Yuv10BitMode", 1);
  SetSetting(L"YuvMarkMode", 1);
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  EXPECT_EQ(16, opened.VideoFormat().video.biBitCount);
  EXPECT_EQ(SfCompressionV210, opened.VideoFormat().video.biCompression);
  // V210 packs 6 pixels into 16 bytes, so 1920 pixels take 320 × 16 = 5120 bytes, which is 40 ×
  // 128 and needs no padding.
  const size_t rowBytes = 5120;  // 1920 / 6 * 16, a multiple of 128
  EXPECT_EQ(rowBytes * 1080, opened.VideoFormat().video.biSizeImage);
  // Preview scales have no effect in this mode: each of the three gets the full frame with scale
  // 1.0 reported, so the host must go by the answer and not by its request.
  for (double scale : {1.0, 0.5, 0.125}) {
    HostMemoryToken token(rowBytes * 1080);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, opened.GetFrame(2, scale, &token, &info, &bytes)) << scale;
    EXPECT_EQ(1.0, info.scale);
    EXPECT_EQ(rowBytes * 1080, info.bufferSize);
    EXPECT_EQ(rowBytes, info.rowBytes);
    EXPECT_EQ(SfCompressionV210, info.format.biCompression);
    EXPECT_EQ(rowBytes * 1080, bytes);
    const ServerFrameRequest r = server.Requests().back().frame;
    // The pixel type is 1 here, where the 8-bit requests above carry 3.
    EXPECT_EQ(1, r.pixelType);
    EXPECT_EQ(1920, r.width);
    EXPECT_EQ(-1080, r.height);
    EXPECT_EQ(1, r.markMode) << "the YUV-10 mark setting is passed on";
  }
}

TEST_F(ReadFile, AudioReadsDeliverWhatThereIs) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  ISfReadAudioStream* audio = opened.Audio();
  ASSERT_NE(nullptr, audio);
  LONG cell = 0;
  EXPECT_EQ(S_OK, audio->GetAudioCellSize(&cell));
  // Two channels of 16 bits make 4 bytes a sample frame. Positions and counts below are in these
  // frames, buffer sizes in bytes.
  EXPECT_EQ(4, cell);
  LONGLONG samples = 0;
  EXPECT_EQ(S_OK, audio->GetSampleCount(&samples));
  EXPECT_EQ(48000, samples);
  struct Case {
    LONGLONG start;
    LONG wanted;
    HRESULT expected;
    // The sound has 48000 frames. From 47900 only 100 remain, so 1000 wanted gives S_OK with 100,
    // while a start at or past the end gives S_FALSE. Wanting 0 frames succeeds with 0.
    LONG got;
  } cases[] = {
      {0, 48000, S_OK, 48000},
      {47900, 1000, S_OK, 100},
      {48000, 10, S_FALSE, 0},
      {60000, 10, S_FALSE, 0},
      {5, 0, S_OK, 0},
      {-100, 200, S_OK, 200},  // silence, then the movie's frames 0 to 99
      {-300, 200, S_OK, 200},  // silence only
  };
  for (const auto& c : cases) {
    // The 8 spare bytes keep the buffer from being empty in the case that wants no frames.
    HostMemoryToken token(static_cast<size_t>(c.wanted) * 4 + 8);
    size_t asked = server.Requests().size();
    LONG got = -1;
    EXPECT_EQ(c.expected, audio->Read(c.start, &token, c.wanted, &got)) << c.start;
    EXPECT_EQ(c.got, got) << c.start;
    auto* s = reinterpret_cast<int16_t*>(token.Buffer().data());
    // Frames before position 0 must be silent and the rest must match the movie by absolute
    // position: from -100, output frame 100 is the movie's frame 0.
    for (LONG f = 0; f < c.got; ++f)
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ(c.start + f < 0 ? 0 : FakeSample(c.start + f, ch), s[f * 2 + ch])
            << "start " << c.start << " frame " << f << "/" << ch;
    // Holds for the case wanting nothing and for -300 + 200 = -100, which ends before the sound
    // begins. The read from -100 ends at 100 and does need the server.
    if (c.wanted == 0 || c.start + c.wanted <= 0) {
      EXPECT_EQ(asked, server.Requests().size()) << "nothing asked for no frames of the movie";
    }
  }
  for (const FakeRequest& r : server.Requests()) {
    if (r.code == OQTSM_SET_AUDIO_TRACK_POINTERS) {
      EXPECT_GE(r.audioPosition, 0) << "a position before the sound";
    }
  }
  // A host buffer that ends before 0 takes the silence it holds.
  HostMemoryToken small(10 * 4);
  // Filled with a value other than 0 so that the 40 zeros counted below are silence that was
  // really written.
  std::fill(small.Buffer().begin(), small.Buffer().end(), 0xA5);
  size_t asked = server.Requests().size();
  LONG got = -1;
  EXPECT_EQ(S_OK, audio->Read(-100, &small, 200, &got));
  EXPECT_EQ(10, got);
  EXPECT_EQ(std::count(small.Buffer().begin(), small.Buffer().end(), 0), 40);
  EXPECT_EQ(asked, server.Requests().size());
  HostMemoryToken failing(100, true);
  got = -1;
  EXPECT_EQ(S_FALSE, audio->Read(0, &failing, 10, &got));
  // On failure the count is set to 0 and not left at the caller's -1, so a host that ignores the
  // result still sees that nothing was read.
  EXPECT_EQ(0, got);
  EXPECT_TRUE(PluginMutexFree());
}

// A position the control program does not take within the client's wait
// (its window busy with a slow frame or a box) fails the read: the samples
// that would follow come from where the last read ended.
TEST_F(ReadFile, AnAudioPositionNotTakenFailsTheRead) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  ISfReadAudioStream* audio = opened.Audio();
  ASSERT_NE(nullptr, audio);
  const LONG frames = 100;
  HostMemoryToken token(static_cast<size_t>(frames) * 4);
  LONG got = -1;
  // A first read that succeeds leaves the server at frame 100. A read from 5000 that went on after
  // its failed seek would deliver frames from there.
  ASSERT_EQ(S_OK, audio->Read(0, &token, frames, &got));
  ScopedBoxes boxes;
  // Past the client's wait of about 5 s, short of two such waits.
  server.busyMs = 7000;
  server.busyCode = OQTSM_SET_AUDIO_TRACK_POINTERS;
  std::fill(token.Buffer().begin(), token.Buffer().end(), 0xA5);
  got = -1;
  EXPECT_EQ(S_FALSE, audio->Read(5000, &token, frames, &got));
  EXPECT_EQ(0, got);
  // A failed read leaves the host's buffer as it was, without stale samples or silence in it.
  for (size_t i = 0; i < token.Buffer().size(); ++i) ASSERT_EQ(0xA5, token.Buffer()[i]) << "byte " << i;
  // The box is of the once kind, and no other test of this process shows one.
  EXPECT_TRUE(ShowedOnlyBox(boxes, L"Corvalin Orva Plug-in", L"Seek failed"));
  EXPECT_TRUE(PluginMutexFree());

  // The next read sets its own position, once the server is free again.
  got = -1;
  // The failed read gave up after about 5 of the 7 seconds, so the rest of the busy time fits into
  // this call's wait.
  EXPECT_EQ(S_OK, audio->Read(200, &token, frames, &got));
  ASSERT_EQ(frames, got);
  auto* s = reinterpret_cast<int16_t*>(token.Buffer().data());
  for (LONG f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c) ASSERT_EQ(FakeSample(200 + f, c), s[f * 2 + c]) << "frame " << f << "/" << c;
}

TEST_F(ReadFile, OpenFailsWithTheServersSilence) {
  ScopedBoxes boxes;
  server.openable = false;
  // Starts as a non-null pointer so that the null checked below must come from Open. A host that
  // releases whatever it got would otherwise use a garbage pointer.
  ISfReadFile* file = reinterpret_cast<ISfReadFile*>(1);
  EXPECT_EQ(E_FAIL, fileClass->Open(&file, nullptr, nullptr, movie.c_str(), SfOpenFileNow));
  EXPECT_EQ(nullptr, file);
  ASSERT_TRUE(boxes.WaitFor(1));
  auto seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Orva Plug-in", seen[0].caption);
  // The message has to name the movie's full path, so the expected text is built from it.
  EXPECT_EQ(L"Unable to understand the file '" + movie + L"'. Possibly the file is not a valid Quicktime file.",
            seen[0].text);
  EXPECT_TRUE(PluginMutexFree());
}

TEST_F(ReadFile, OpenFailsWithoutTheControlProgram) {
  // Stopped before the open, so no server is there to ask. The user must then see a different
  // message from the one for a movie the server cannot read.
  server.Stop();
  ScopedBoxes boxes;
  ISfReadFile* file = reinterpret_cast<ISfReadFile*>(1);
  EXPECT_EQ(E_FAIL, fileClass->Open(&file, nullptr, nullptr, movie.c_str(), SfOpenFileNow));
  ASSERT_TRUE(boxes.WaitFor(1));
  auto seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Orva Plug-in", seen[0].caption);
  EXPECT_EQ(L"Unable to communicate with Orva Control -- will not be able to get real time playback. Trying "
            L"running Vegas as administrator, or turning off UAC",
            seen[0].text);
  EXPECT_TRUE(PluginMutexFree());
}

// Real-Time files as the read file finds or starts them. The stand-in
// server's window receives the requests as the control program would.
// The requests the stand-in's window has taken, once there are count of them
// (the messages are posted, so they arrive after the call that sent them).
std::vector<std::string> WaitForRequests(FakeServer& server, size_t count, DWORD timeoutMs = 5000) {
  std::vector<std::string> requests = server.RealTimeRequests();
  // Polls each 10 ms until enough requests are there or the time is up. The unsigned difference of
  // tick counts stays right when GetTickCount wraps around to 0.
  for (DWORD start = GetTickCount(); requests.size() < count && GetTickCount() - start < timeoutMs; Sleep(10))
    requests = server.RealTimeRequests();
  // After a timeout this returns what there is, so callers check the size. To show that a request
  // did not come, they wait for one more than they expect, which costs the full timeout.
  return requests;
}

// Built with its size, as a string made from the pointer alone would end at the first zero byte.
std::string Placeholder() { return std::string(reinterpret_cast<const char*>(ProxyPlaceholder), ProxyPlaceholderSize); }

TEST_F(ReadFile, RealTimeFilesAreLookedForOnlyWhenEnabled) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  HostMemoryToken token(1920 * 1080 * 3);
  SfFrameInfo info = {};
  DWORD bytes = 0;
  EXPECT_EQ(S_OK, opened.GetFrame(0, 1.0, &token, &info, &bytes));
  // With the setting off, opening and playing must leave no folder beside the movie, and no
  // request may follow.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder.Path() + L"ORVA").c_str()));
  EXPECT_TRUE(WaitForRequests(server, 1, 500).empty());
}

TEST_F(ReadFile, ANewRealTimeFileGetsThePlaceholderAndOneRequestPerReadFile) {
  SetSetting(L"UseProxy", 1);
  // Narrowed one character at a time, which gives the right text only while the test folder's path
  // is plain ASCII.
  const std::string movieA(movie.begin(), movie.end());
  const struct {
    const wchar_t* made;      // folder made beforehand, or null
    const wchar_t* expected;  // where the file must lie, below the test folder
  } cases[] = {{nullptr, L"ORVA\\clip.mxf"}, {L"PROXY", L"PROXY\\clip.mxf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::wstring(c.expected).c_str());
    if (c.made) {
      ASSERT_TRUE(CreateDirectoryW((folder.Path() + c.made).c_str(), nullptr));
    }
    ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder.Path() + c.expected, &bytes));
    EXPECT_EQ(Placeholder(), bytes);
    HostMemoryToken token(1920 * 1080 * 3);
    SfFrameInfo info = {};
    DWORD count = 0;
    // Several frames are read because asking again at each frame would show as extra requests.
    for (LONGLONG f = 0; f < 3; ++f) EXPECT_EQ(S_OK, opened.GetFrame(f, 1.0, &token, &info, &count));
    // The server's list grows over both rounds, so the count expected is a running total: 1 after
    // the first read file, 2 after the second.
    const size_t expected = c.made ? 2u : 1u;
    std::vector<std::string> requests = WaitForRequests(server, expected + 1, 1000);
    ASSERT_EQ(expected, requests.size()) << "one request for each read file";
    EXPECT_EQ(movieA, requests.back());
    opened.Close();
  }
}

TEST_F(ReadFile, AnOutputFolderTakesTheFileAndNothingIsMadeBesideTheMovie) {
  SetSetting(L"UseProxy", 1);
  std::wstring out = folder.Path() + L"out";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  // The named output folder takes the place of the folders beside the movie, and the file goes
  // straight into it.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"ProxyOutputFolder", out));
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(out + L"\\clip.mxf", &bytes));
  EXPECT_EQ(Placeholder(), bytes);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder.Path() + L"ORVA").c_str()));
}

TEST_F(ReadFile, AFolderThatCannotTakeTheFileIsToldAndTheMoviePlays) {
  SetSetting(L"UseProxy", 1);
  // Neither missing nor the folder below it exists, so the file cannot be created. This costs the
  // user a message but not the movie: the open succeeds and frames still arrive.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"ProxyOutputFolder", folder.Path() + L"missing\\deeper"));
  ScopedBoxes boxes;
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Could not create proxy-- move clips to a media drive or turn off UAC", seen[0].text);
  EXPECT_EQ(L"Orva Plug-in", seen[0].caption);
  HostMemoryToken token(1920 * 1080 * 3);
  SfFrameInfo info = {};
  DWORD count = 0;
  EXPECT_EQ(S_OK, opened.GetFrame(0, 1.0, &token, &info, &count));
  EXPECT_TRUE(WaitForRequests(server, 1, 500).empty()) << "nothing to make into";
}

TEST_F(ReadFile, APlaceholderLeftByACrashedRunIsAskedForAgain) {
  SetSetting(L"UseProxy", 1);
  ASSERT_TRUE(CreateDirectoryW((folder.Path() + L"ORVA").c_str(), nullptr));
  // The placeholder lies there before the open. Its presence must not be taken for a job already
  // under way, or the file would never be made.
  ASSERT_TRUE(WriteWholeFile(folder.Path() + L"ORVA\\clip.mxf", Placeholder()));
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  HostMemoryToken token(1920 * 1080 * 3);
  SfFrameInfo info = {};
  DWORD count = 0;
  EXPECT_EQ(S_OK, opened.GetFrame(0, 1.0, &token, &info, &count));
  EXPECT_EQ(1u, WaitForRequests(server, 1).size());
}

TEST_F(ReadFile, ARealTimeFileThatIsNotMxfFailsTheOpen) {
  SetSetting(L"UseProxy", 1);
  ASSERT_TRUE(CreateDirectoryW((folder.Path() + L"ORVA").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(folder.Path() + L"ORVA\\clip.mxf", std::string(100, 'x')));
  ScopedBoxes boxes;
  // A file that is there at the open and is no MXF file fails the open with a message, unlike the
  // folder that cannot take one, where the movie goes on from the original.
  EXPECT_EQ(E_FAIL, opened.Open(fileClass, movie));
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Proxy .MXF file not in MXF format", seen[0].text);
  EXPECT_TRUE(PluginMutexFree());
}

// A committed Real-Time file as the maker writes it: two blank 720p DVCPRO
// HD frames.
std::string CommittedRealTimeFile() {
  // Used for the making only: the finished bytes are returned as a string, so they do not depend
  // on this folder, which goes out of scope with the function.
  TempFolder scratch;
  const std::wstring path = scratch.Path() + L"made.mxf";
  int fd = -1;
  // Binary mode matters: in text mode the runtime would write each 0x0A byte as two bytes and
  // shift all that follows.
  EXPECT_EQ(0, _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE));
  // The ASSERT macros cannot be used in a function that returns a value, so failure is told by an
  // empty string, which the caller checks.
  if (fd < 0) return {};
  // The index into the ProxyFormats tables. Frame size, width and line count must be read with the
  // same index that is passed to the writer.
  const int f = 2;
  MxfWriter writer;
  EXPECT_TRUE(writer.WriteHeader(fd, ProxyFormats.FrameBytes[f], ProxyFormats.CodedWidth[f], ProxyFormats.Lines[f], 0,
                                 10, 2, 1, f, 16, 9, "0001AA", 2, 24, 1, 0, "0"));
  std::vector<uint8_t> frame(static_cast<size_t>(ProxyFormats.FrameBytes[f]), 0);
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(writer.WriteFrame(fd, frame.data(), f, int(frame.size())));
  EXPECT_TRUE(writer.WriteFooter(fd, ProxyFormats.FrameBytes[f], 24, 1, f));
  // Committed after header, frames and footer, so the file is marked as finished only when it is
  // complete.
  EXPECT_TRUE(writer.Commit(fd));
  EXPECT_TRUE(writer.Close(fd));
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, &bytes));
  return bytes;
}

// Writes bytes at offset into a file that the plug-in may hold open, as the
// control program does.
bool WriteShared(const std::wstring& path, const std::string& bytes, LONG offset = 0) {
  // Windows refuses an open whose sharing does not fit the handles already there, so reading,
  // writing and deleting are all shared. OPEN_ALWAYS creates a missing file but does not cut an
  // existing one, which lets a single byte be changed in place.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  // The order of the conditions keeps the write from happening at a wrong position, and a short
  // write counts as a failure. The handle is closed either way.
  bool ok = SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
  CloseHandle(file);
  return ok;
}

// A finished Real-Time file that is gone when the movie is opened again
// leaves nothing of its readiness behind: the original plays and the file is
// asked for again, whether it was found finished or finished while playing.
TEST_F(ReadFile, AFinishedFileThatIsGoneIsAskedForAgainAndTheOriginalPlays) {
  SetSetting(L"UseProxy", 1);
  SetSetting(L"ManualControl", 1);
  SetSetting(L"Quality", 0);  // the Real-Time file whenever it is ready
  const std::string made = CommittedRealTimeFile();
  ASSERT_FALSE(made.empty());
  const std::wstring realTime = folder.Path() + L"ORVA\\clip.mxf";
  const std::string movieA(movie.begin(), movie.end());
  const struct {
    const char* how;
    bool finishedBeforeOpen;
  } cases[] = {{"found finished", true}, {"finished while playing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The result is not checked because in the first round there is no file to delete.
    DeleteFileW(realTime.c_str());
    if (c.finishedBeforeOpen) {
      CreateDirectoryW((folder.Path() + L"ORVA").c_str(), nullptr);
      ASSERT_TRUE(WriteShared(realTime, made));
    }
    // The requests pile up over both rounds, so each round counts from here.
    const size_t askedBefore = server.RealTimeRequests().size();
    HostMovie m;
    ASSERT_EQ(S_OK, m.Open(fileClass, movie));
    HostMemoryToken token(1920 * 1080 * 3);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    m.GetFrame(0, 1.0, &token, &info, &bytes);
    size_t asked = askedBefore;
    // In this round the open writes a placeholder. Its request is awaited before the finished file
    // is written over it, and the next frame is then the first chance to notice the commit.
    if (!c.finishedBeforeOpen) {
      asked = WaitForRequests(server, askedBefore + 1).size();
      ASSERT_EQ(askedBefore + 1, asked) << "the placeholder is asked for";
      ASSERT_TRUE(WriteShared(realTime, made));  // the control program finishes it
      m.GetFrame(1, 1.0, &token, &info, &bytes);
    }
    ASSERT_EQ(S_OK, m.File()->CloseFile());
    // The file must really be gone before the reopening. If CloseFile had kept a handle that does
    // not share deletion, this would fail.
    ASSERT_TRUE(DeleteFileW(realTime.c_str())) << GetLastError();
    ASSERT_EQ(S_OK, m.File()->OpenFile(GENERIC_READ, FILE_SHARE_READ));
    std::string placeholder;
    ASSERT_TRUE(ReadWholeFile(realTime, &placeholder));
    EXPECT_EQ(Placeholder(), placeholder);
    // Counted after the reopening, so its header request is already in and the 3 added below are
    // frame requests alone.
    const size_t framesAsked = server.Requests().size();
    for (LONGLONG f = 0; f < 3; ++f) {
      EXPECT_EQ(S_OK, m.GetFrame(f, 1.0, &token, &info, &bytes)) << "frame " << f;
      // The first byte tells whose picture it is, as the Real-Time file made above holds blank
      // frames.
      EXPECT_EQ(FakePixel(int32_t(f), 0), token.Buffer()[0]) << "frame " << f << " is the original's";
    }
    EXPECT_EQ(framesAsked + 3, server.Requests().size()) << "the server was asked for every frame";
    std::vector<std::string> requests = WaitForRequests(server, asked + 1);
    ASSERT_EQ(asked + 1, requests.size()) << "the new placeholder is asked for";
    EXPECT_EQ(movieA, requests.back());
  }
}

// A file whose commit byte shows but that does not open as a Real-Time file
// leaves the movie playing from the original, this frame and every later one.
TEST_F(ReadFile, AFinishedFileThatDoesNotOpenLeavesTheOriginalPlaying) {
  SetSetting(L"UseProxy", 1);
  SetSetting(L"ManualControl", 1);
  SetSetting(L"Quality", 0);
  ScopedBoxes boxes;
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  const std::wstring realTime = folder.Path() + L"ORVA\\clip.mxf";
  HostMemoryToken token(1920 * 1080 * 3);
  SfFrameInfo info = {};
  DWORD bytes = 0;
  EXPECT_EQ(S_OK, opened.GetFrame(0, 1.0, &token, &info, &bytes));
  // The request must have arrived before the commit byte is written, or the file might be seen as
  // finished too early and the order under test would be lost.
  ASSERT_EQ(1u, WaitForRequests(server, 1).size());
  // Changes one byte and leaves the rest of the placeholder, so the file claims to be finished but
  // has no finished content.
  ASSERT_TRUE(WriteShared(realTime, std::string(1, char(ProxyCommitByte)), LONG(ProxyCommitOffset)));
  // Frame 1 is the first to meet the commit byte. The later ones show that the failed attempt to
  // open the file does no lasting harm.
  for (LONGLONG f = 1; f < 5; ++f) {
    EXPECT_EQ(S_OK, opened.GetFrame(f, 1.0, &token, &info, &bytes)) << "frame " << f;
    EXPECT_EQ(FakePixel(int32_t(f), 0), token.Buffer()[0]) << "frame " << f;
  }
  // During playback the failure stays silent, whereas a bad file found at the open is reported in
  // a box.
  EXPECT_TRUE(boxes.Take().empty());
  EXPECT_TRUE(PluginMutexFree());
}

// The 10-bit setting takes effect at the next open: until then the buffer
// size and the frames both keep the mode the file was opened in.
TEST_F(ReadFile, TheTenBitSettingTakesEffectAtTheNextOpenForSizesAndFramesAlike) {
  ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
  // Starting in 8-bit mode, each change is checked first while the file stays open and then after
  // a reopening: 6,220,800 bytes, then 5,529,600, still 5,529,600 after switching back, and
  // 6,220,800 again.
  const struct {
    int setting;
    bool reopen;
    DWORD size;
    DWORD compression;
  } steps[] = {{1, false, 1920 * 3 * 1080, BI_RGB}, {1, true, 5120 * 1080, SfCompressionV210},
               {0, false, 5120 * 1080, SfCompressionV210}, {0, true, 1920 * 3 * 1080, BI_RGB}};
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.setting) + (s.reopen ? " reopened" : " changed while open"));
    SetSetting(L"Yuv10BitMode", s.setting);
    if (s.reopen) {
      // Only the file is closed and opened again. The stream objects stay the same, so they must
      // take on the new mode without being reopened.
      ASSERT_EQ(S_OK, opened.File()->CloseFile());
      ASSERT_EQ(S_OK, opened.File()->OpenFile(GENERIC_READ, FILE_SHARE_READ));
    }
    DWORD size = 0;
    EXPECT_EQ(S_OK, opened.Video()->GetFrameBufferSize(0, nullptr, &size));
    EXPECT_EQ(s.size, size);
    // Room for both frame sizes together, so a frame in the wrong mode is not refused as too large
    // but shows in the sizes compared below.
    HostMemoryToken token(5120 * 1080 + 1920 * 3 * 1080);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    EXPECT_EQ(S_OK, opened.GetFrame(0, 1.0, &token, &info, &bytes));
    EXPECT_EQ(s.size, info.bufferSize);
    EXPECT_EQ(s.compression, info.format.biCompression);
    EXPECT_EQ(s.size, bytes) << "the frame is the size the buffer was given";
  }
}

}  // namespace
