// The picture size of a QuickTime or MP4 movie, read from the sample
// description of its first video track, so that the type check can leave a
// movie the control program cannot decode to the host's own reader.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads count bytes at offset into buffer; answers the bytes read.
using MovieByteReader = size_t (*)(void* context, uint64_t offset, void* buffer, size_t count);

// Width and height of the first video track's first sample description.
// False when the bytes hold no movie atom (or it is cut off, or larger than
// the type check reads) or no video track: the size is then not known.
bool ReadMovieFrameSize(MovieByteReader read, void* context, uint64_t fileBytes, int& width, int& height);
// The same over bytes in memory (the first bytes of a file).
bool ReadMovieFrameSize(const uint8_t* data, size_t bytes, int& width, int& height);
