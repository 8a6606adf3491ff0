// The SDK's audio helpers: sample frames ("cells"), bytes and host time
// (100-ns units) of a PCM wave format.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>

#include "SfSdkApi.h"

constexpr int64_t SfUnitsPerSecond = 10000000;

extern "C" {
// Bytes of one sample frame (block align); 0 for a null format.
SFSDK_API uint32_t SfAudio_CellSize(const WAVEFORMATEX* format);
SFSDK_API int64_t SfAudio_CellsToBytes(const WAVEFORMATEX* format, int64_t cells);
// Whole sample frames in a byte count; 0 when the cell size is 0.
SFSDK_API int64_t SfAudio_BytesToCells(const WAVEFORMATEX* format, int64_t bytes);
// Time of a number of sample frames, truncated; 0 when the rate is 0.
SFSDK_API int64_t SfAudio_CellsToTime(const WAVEFORMATEX* format, int64_t cells);
// Sample frames that start before a time, truncated; 0 when the rate is 0.
SFSDK_API int64_t SfAudio_TimeToCells(const WAVEFORMATEX* format, int64_t time);
}
