// The AVC-Intra decoding adapter (this header is platform-free; the adapter
// itself needs libavcodec): one H.264 decoder for the process, started
// on the first frame and started again when the FormatIndex changes; each
// call decodes one access unit into planar 16-bit Y, U and V in the caller's
// buffer. Everything runs on the calling thread, under the frame-decode mutex.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* AvcIntraCaption = "Corvalin AVC-Intra Decoder";
constexpr int AvcIntraPictureWritten = 2;
constexpr int AvcIntraFailed = 0;
constexpr int FirstAvcIntraFormat = 32, LastAvcIntraFormat = 43;

// Bytes of the planar picture that FormatIndex 32 to 43 allows (10-bit
// samples in 2 bytes; 4:2:0 for 32 to 37, 4:2:2 for 38 to 43); 0 for others.
size_t AvcIntraPictureBytes(int formatIndex);
inline bool IsAvcIntra420(int formatIndex) { return formatIndex >= 32 && formatIndex <= 37; }

// Decodes byteCount bytes of one access unit. Writes exactly the format's
// picture (AvcIntraPictureBytes) and answers AvcIntraPictureWritten, or
// writes nothing and answers AvcIntraFailed: input without a picture, a
// picture that is not the format's, a damaged picture or a decoder error
// (the last three also shown in a "Corvalin AVC-Intra Decoder" box).
int DecodeAvcIntraFrame(const uint8_t* data, int16_t* output, int byteCount, int formatIndex);

// Frees the decoder; the next frame starts it again.
void AvcIntraClose();

// Decoder starts since the process began (tests watch restarts with it).
int AvcIntraDecoderStarts();
