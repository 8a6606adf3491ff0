/*
 * Carries out requests to the decoding server through a shared memory block, one at a time. A
 * request puts its arguments in the block, Send stores the id and then the state code and posts a
 * message, and WaitFor watches the state for the reply's code. Replies with data are copied out
 * before Consume hands the block back and waits for the idle state. Open must have succeeded
 * first, since the other methods use the view and the window it sets up.
 */
#include "BlockClient.h"

#include <cstring>

namespace blockclient {

BlockClient::~BlockClient() {
  if (wakeMine_) CloseHandle(wakeMine_);
  if (wakePeer_) CloseHandle(wakePeer_);
  if (view_) UnmapViewOfFile(view_);
  if (section_) CloseHandle(section_);
}

bool BlockClient::Open() {
  // The guards here and below let Open be called again, for instance until the window exists,
  // without mapping the block twice.
  if (!view_) {
    // If a section of this name exists, the call opens that one, so it does not matter which side
    // comes first.
    section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0,
                                  static_cast<DWORD>(BlockSize), "Local\\Talvex-OrvaQT");
    if (!section_) return false;
    view_ = static_cast<uint8_t*>(MapViewOfFile(section_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, BlockSize));
    if (!view_) {
      CloseHandle(section_);
      section_ = nullptr;
      return false;
    }
  }
  if (!wakeMine_) {
    // The control program makes both with the block's access list; opening
    // them asks for what waiting and signalling need.
    wakeMine_ = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, L"Local\\Talvex-OrvaQT-Client");
    wakePeer_ = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, L"Local\\Talvex-OrvaQT-Server");
  }
  message_ = RegisterWindowMessageA("OrvaServerMsg");
  window_ = FindWindowA(nullptr, "Orva");
  return window_ != nullptr;
}

int32_t BlockClient::Word(size_t offset) const {
  int32_t value;
  // memcpy reads the bytes as an integer without assuming alignment or type.
  std::memcpy(&value, view_ + offset, 4);
  return value;
}

void BlockClient::SetWord(size_t offset, int32_t value) { std::memcpy(view_ + offset, &value, 4); }

int32_t BlockClient::State() const {
  // Acquire keeps the reads of the reply from moving ahead of the check that it is there.
  return __atomic_load_n(reinterpret_cast<const int32_t*>(view_ + StateOffset), __ATOMIC_ACQUIRE);
}

void BlockClient::SetState(int32_t code) {
  // Release makes the id and arguments visible before the code that announces them; the event
  // follows the store, so whoever it wakes finds the new state.
  __atomic_store_n(reinterpret_cast<int32_t*>(view_ + StateOffset), code, __ATOMIC_RELEASE);
  if (wakePeer_) SetEvent(wakePeer_);
}

bool BlockClient::Send(int32_t id, int32_t code) {
  SetWord(IdOffset, id);
  SetState(code);
  return PostMessageA(window_, message_, static_cast<WPARAM>(id), code) != FALSE;
}

bool BlockClient::WaitFor(int32_t code, unsigned polls) {
  // The limit is kept by the clock: wake-ups that bring no reply do not
  // shorten it.
  const ULONGLONG limit = ULONGLONG(polls) * 10, start = GetTickCount64();
  for (;;) {
    // Checked before the clock, so a reply that arrives during the last slice still counts.
    if (State() == code) return true;
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= limit) return false;
    // Short slices bound the delay of a missed wake-up to about 10 ms. With 500 polls the limit is
    // 5000 ms; after 4996 the last slice is 4.
    const DWORD slice = static_cast<DWORD>(limit - waited < 10 ? limit - waited : 10);
    if (wakeMine_)
      WaitForSingleObject(wakeMine_, slice);
    else
      Sleep(slice);
  }
}

bool BlockClient::Consume() {
  SetState(Consumed);
  return WaitFor(None);
}

bool BlockClient::OpenMovie(const std::string& path, int32_t* id, std::vector<uint8_t>* header, int32_t* result) {
  // 259 characters and the terminating zero fill 260 bytes.
  if (path.size() > 259) return false;
  std::memcpy(view_ + PayloadOffset, path.c_str(), path.size() + 1);
  if (!Send(*id, ReadHeaders) || !WaitFor(ReadHeadersReady)) return false;
  *id = Word(IdOffset);
  *result = Word(ResultOffset);
  // Copied before Consume, after which the server may use the block for something else.
  header->assign(view_ + PayloadOffset, view_ + PayloadOffset + HeaderSize);
  Consume();
  return true;
}

bool BlockClient::ReadFrame(int32_t id, const FrameRequest& r, std::vector<uint8_t>* pixels, int32_t* byteCount) {
  // The eight words take bytes 16 to 47 of the block. The reply's pixels start at 24, so the
  // arguments do not survive the answer.
  const int32_t words[8] = {r.frame, r.pixelType, r.width, r.height, r.sourceWidth, r.sourceHeight, r.markMode, 0};
  std::memcpy(view_ + PayloadOffset, words, sizeof words);
  if (!Send(id, GetFrame) || !WaitFor(GetFrameReady)) return false;
  *byteCount = Word(16);
  int32_t bytes = Word(20);
  // A count that is negative or runs past the block's end would read outside the view; it becomes
  // 0, and the caller gets true with no pixels.
  if (bytes < 0 || static_cast<size_t>(bytes) > BlockSize - FramePixelsOffset) bytes = 0;
  pixels->assign(view_ + FramePixelsOffset, view_ + FramePixelsOffset + bytes);
  Consume();
  return true;
}

bool BlockClient::ReadAudio(int32_t id, int32_t sampleFrames, int32_t channels, std::vector<uint8_t>* samples) {
  SetWord(16, sampleFrames);
  SetWord(20, channels);
  if (!Send(id, GetAudio) || !WaitFor(AudioReady)) return false;
  int32_t bytes = Word(16);
  // The same bound as for frames, but samples start at 20, which leaves 9216004 bytes.
  if (bytes < 0 || static_cast<size_t>(bytes) > BlockSize - AudioSamplesOffset) bytes = 0;
  samples->assign(view_ + AudioSamplesOffset, view_ + AudioSamplesOffset + bytes);
  Consume();
  return true;
}

bool BlockClient::SetAudioStart(int32_t id, int32_t firstSampleFrame) {
  SetWord(16, firstSampleFrame);
  // There is no data to fetch, so the server goes straight back to idle and Consume is not needed;
  // CloseMovie works the same way.
  return Send(id, SetAudioPosition) && WaitFor(None);
}

bool BlockClient::CloseMovie(int32_t id) { return Send(id, Close) && WaitFor(None); }

}  // namespace blockclient
