/*
 * Support code for both sides of the plug-in interface: wave-format records, views of the host's
 * memory tokens, sums between cells, bytes and time, and zeroed blocks from the COM task
 * allocator. The record's Init and its comparison rest on the copy helper's byte count. The
 * conversions answer 0 where a format is missing or would make them divide by zero.
 */
#include <objbase.h>

#include <cstring>

#include "SfAlloc.h"
#include "SfAudio.h"
#include "SfMemoryToken.h"
#include "SfRecords.h"

namespace {

uint32_t FormatBytes(const WAVEFORMATEX* format) {
  // PCM has no extra bytes and its cbSize may hold anything, so it counts 18 bytes whatever it
  // states.
  return static_cast<uint32_t>(sizeof(WAVEFORMATEX)) + (format->wFormatTag == WAVE_FORMAT_PCM ? 0u : format->cbSize);
}

}  // namespace

uint32_t _sfwaveformat_wfxcopyhelper(void* destination, uint32_t capacity, const WAVEFORMATEX* format) {
  if (!destination || !format) return 0;
  uint32_t bytes = FormatBytes(format);
  if (bytes > capacity) bytes = capacity;
  std::memcpy(destination, format, bytes);
  return bytes;
}

uint32_t _sfwaveformat::Init(uint32_t cbMax, const WAVEFORMATEX* format) {
  std::memset(this, 0, sizeof(*this));
  cbAllowed = cbMax < StorageBytes ? cbMax : StorageBytes;
  cbFormat = _sfwaveformat_wfxcopyhelper(bytes, cbAllowed, format);
  return cbFormat;
}

bool _sfwaveformat::operator==(const _sfwaveformat& other) const {
  // The size is checked before the bytes: a record filled elsewhere could state more than the
  // storage holds.
  return cbFormat == other.cbFormat && cbFormat <= StorageBytes && std::memcmp(bytes, other.bytes, cbFormat) == 0;
}

CMappingOfSfMemoryToken::CMappingOfSfMemoryToken(ISfMemoryToken* token) {
  if (!token) return;
  void* address = nullptr;
  uint64_t bytes = 0;
  if (SUCCEEDED(token->Map(&address, &bytes))) {
    // Kept even when the view is null or empty, since each successful Map needs its Unmap.
    token_ = token;
    if (address && bytes) {
      address_ = address;
      bytes_ = bytes;
    }
  }
}

CMappingOfSfMemoryToken::~CMappingOfSfMemoryToken() {
  if (token_) token_->Unmap();
}

uint32_t SfAudio_CellSize(const WAVEFORMATEX* format) { return format ? format->nBlockAlign : 0; }

int64_t SfAudio_CellsToBytes(const WAVEFORMATEX* format, int64_t cells) {
  return cells * static_cast<int64_t>(SfAudio_CellSize(format));
}

int64_t SfAudio_BytesToCells(const WAVEFORMATEX* format, int64_t bytes) {
  uint32_t cell = SfAudio_CellSize(format);
  return cell ? bytes / cell : 0;
}

int64_t SfAudio_CellsToTime(const WAVEFORMATEX* format, int64_t cells) {
  if (!format || !format->nSamplesPerSec) return 0;
  // Whole seconds apart, so that long streams do not overflow.
  int64_t rate = format->nSamplesPerSec;
  // At 48000 a second, 120000 cells are 2 whole seconds and 24000 cells over, half of
  // SfUnitsPerSecond.
  return cells / rate * SfUnitsPerSecond + cells % rate * SfUnitsPerSecond / rate;
}

int64_t SfAudio_TimeToCells(const WAVEFORMATEX* format, int64_t time) {
  if (!format || !format->nSamplesPerSec) return 0;
  int64_t rate = format->nSamplesPerSec;
  return time / SfUnitsPerSecond * rate + time % SfUnitsPerSecond * rate / SfUnitsPerSecond;
}

void* SfMemAlloc(size_t bytes) {
  // A request for 0 bytes still gets a block, so null means that memory ran out.
  void* block = CoTaskMemAlloc(bytes ? bytes : 1);
  if (block) std::memset(block, 0, bytes ? bytes : 1);
  return block;
}

void SfMemFree(void* block) { CoTaskMemFree(block); }
