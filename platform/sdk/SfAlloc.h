// The SDK's allocator: zero-filled blocks that the host may free.
#pragma once

#include <cstddef>

#include "SfSdkApi.h"

extern "C" {
SFSDK_API void* SfMemAlloc(size_t bytes);
SFSDK_API void SfMemFree(void* block);
}
