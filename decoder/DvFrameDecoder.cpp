/*
 * Turns one DIF frame into a picture, checking the request first and then splitting the work.
 * DecodeDvFrame reads the format from the frame, picks a scale divisor and calls the HD or SD
 * driver. With two or more workers the driver fills a job for each, sets the unit counter and
 * starts threads that draw units and send them through their own decoder state to the kernel;
 * otherwise the calling thread decodes directly. HD pictures that match the display width pass
 * through the work buffer and are stretched into the output. Jobs, states and counter are global,
 * so calls must not overlap.
 */
#include "DvFrameDecoder.h"

#include <atomic>

#include "CodecPlatform.h"
#include "DvCodeTables.h"
#include "FormatTables.h"
#include "FrameStages.h"

HdDecodeJob HdDecodeJobs[MaxWorkers];
SdDecodeJob SdDecodeJobs[MaxWorkers];
HdDecoderState HdDecoderStates[MaxWorkers];
SdDecoderState SdDecoderStates[MaxWorkers];

namespace {
bool gTablesPending = true;

// The third VAUX block is block 5 of 80 bytes, so it starts at 400; after its 3-byte ID, nine
// packs of 5 bytes precede this one: 400 + 3 + 45 = 448. The type lies in the pack's byte 3, at
// 451.
constexpr int VsPackOffset = 448;  // pack 9 of the first sequence's third VAUX block
constexpr uint8_t VsPackHeader = 0x60;
constexpr int VsTypeOffset = 451;
constexpr uint8_t FiftyHzBit = 0x20;

bool IsHd(int f) { return f >= 1 && f <= 4; }

bool RunDecodeThreads(CodecThreadProc proc) {
  return RunCodecWorkers(WorkerCount, proc, "Could not create Decode thread");
}

// A frame's decode is cut into units (a DIF sequence of one channel pass in
// HD; a third of a DIF sequence's segments in SD), many more than workers,
// and each worker takes the next unit left until none is: the frame ends
// when the last unit does, not when the largest of a fixed share does, and a
// worker the system runs late holds nobody up. Units write pixels of their
// own only, so the picture does not depend on who decodes what. One frame
// is decoded at a time, so one counter serves.
std::atomic<int> gNextUnit{0};
int gUnitCount = 0;

bool TakeUnit(int& unit) {
  // Each number goes to one caller. A worker's last draw lands at or past gUnitCount and is
  // dropped, so the counter ends beyond the count and has to be reset for each frame.
  unit = gNextUnit.fetch_add(1);
  return unit < gUnitCount;
}

constexpr int SdUnitsPerSequence = 3;
constexpr int SdSegmentsPerUnit = SegmentsPerSequence / SdUnitsPerSequence;
static_assert(SdSegmentsPerUnit * SdUnitsPerSequence == SegmentsPerSequence, "SD units split a sequence evenly");

// The fields the HD and SD jobs share, for worker i of n over s sequences.
template <class Job>
void FillJob(Job& job, int i, int n, int s, uint8_t* destination, int width, int height, const uint8_t* data,
             int yuvOutput, int useComputerRgb, int f, int quality, int bottomUp, int d, int bitsPerPixel) {
  // Clears the fields that have no parameter here, such as stretch and channelPass, so callers set
  // those afterwards.
  job = Job{};
  // Shares meet without gap or overlap: ten sequences over four workers give 0-1, 2-4, 5-6 and
  // 7-9. The drivers pass i = 0 and n = 1, so each job spans the whole frame and the units do the
  // sharing.
  job.firstSequence = i * s / n;
  job.lastSequence = (i + 1) * s / n - 1;
  job.destination = destination;
  job.width = width;
  job.height = height;
  job.data = data;
  job.yuvOutput = yuvOutput;
  job.useComputerRgb = useComputerRgb;
  job.formatIndex = f;
  job.quality = quality;
  job.bottomUp = bottomUp;
  job.divisor = d;
  job.bitsPerPixel = bitsPerPixel;
}

int HdWeightsFor(int f, int chroma) { return (DvFormatRowOf(f).progressive ? 2 : 0) + chroma; }
}  // namespace

const char* DvDecodeResultText(DvDecodeResult result) {
  switch (result) {
    case DvDecodeResult::Decoded: return "decoded";
    case DvDecodeResult::FrameTooShort: return "the frame is shorter than its format";
    case DvDecodeResult::FormatMismatch: return "the frame is not of the format its picture size names";
    case DvDecodeResult::UnsupportedRequest: return "the requested picture cannot be decoded";
    case DvDecodeResult::ThreadFailed: return "a decode thread could not be started";
  }
  return "unknown";
}

int DvFrameFormatIndex(const uint8_t* data, int lines) {
  int f = lines == 720 ? 2 : lines == 480 ? 8 : 1;
  if (data[VsPackOffset] == VsPackHeader) {
    const uint8_t b = data[VsTypeOffset];
    const bool fifty = (b & FiftyHzBit) != 0;
    // The low five bits name the signal type: 0x38 has the 50 Hz bit and type 0x18, so it gives 4,
    // while 0x18 gives 2.
    switch (b & 0x1F) {
      case 0x18: f = fifty ? 4 : 2; break;
      case 0x04: f = fifty ? 7 : 8; break;
      // At 50 Hz the header's application type tells DVCPRO 25 (4:1:1)
      // from IEC DV (4:2:0, application type 0).
      case 0x00: f = fifty ? ((data[4] & 0x07) ? 9 : 6) : 10; break;
      default: f = fifty ? 3 : 1; break;
    }
  }
  return f;
}

int DvScaleDivisor(int inputHeight, int outputHeight) {
  int d = 1;
  if (outputHeight == 0) return d;
  const int in = inputHeight < 0 ? -inputHeight : inputHeight;
  const int out = outputHeight < 0 ? -outputHeight : outputHeight;
  while (d < 16 && in / d > out) d *= 2;
  // The smallest power of two that brings the input down to the output height or below, capped at
  // 16: 1080 lines into 540 give 2, into 400 give 4, leaving 270.
  return d;
}

DvDecodeResult DecodeDvFrame(const DvFrameFormat& outFormat, uint8_t* output, const DvFrameFormat& inFormat,
                             const uint8_t* data, uint8_t* workBuffer, int yuvOutput, int quality,
                             int useComputerRgb) {
  // The HD and SD drivers do not build these tables themselves, so code that calls them directly
  // must have run this once. The flag is a plain bool and relies on one call at a time.
  if (gTablesPending) {
    InitHdCodecTables();
    InitSdCodecTables();
    gTablesPending = false;
  }
  const int w = outFormat.width, h = outFormat.height;
  const int lines = inFormat.height < 0 ? -inFormat.height : inFormat.height;
  // The sign of h carries the row order and is passed on untouched; width has no such meaning and
  // must be positive. Packed 4:2:2 ignores bitCount.
  if (!output || !data || w <= 0 || h == 0 || (!yuvOutput && outFormat.bitCount != 24 && outFormat.bitCount != 32))
    return DvDecodeResult::UnsupportedRequest;
  const int d = DvScaleDivisor(lines, h);
  if (yuvOutput && d != 1) return DvDecodeResult::UnsupportedRequest;
  // The VS pack lies in the first DIF sequence; a frame must at least hold that.
  if (inFormat.sizeImage < static_cast<uint32_t>(DifSequenceBytes)) return DvDecodeResult::FrameTooShort;
  const int f = DvFrameFormatIndex(data, lines);
  if (ProxyFormats.Lines[f] != lines) return DvDecodeResult::FormatMismatch;
  if (inFormat.sizeImage < static_cast<uint32_t>(ProxyFormats.FrameBytes[f])) return DvDecodeResult::FrameTooShort;
  if (IsHd(f))
    return DecodeHdFrame(output, w, h, data, workBuffer, quality, yuvOutput, f, outFormat.bitCount, d,
                         useComputerRgb);
  return DecodeSdFrame(output, w, h, data, workBuffer, quality, yuvOutput, f, outFormat.bitCount, d, useComputerRgb);
}

namespace {
// What both kernels are given for a range of DIF sequences of one frame.
DvKernelJob KernelJob(const uint8_t* data, CoefficientStore* store, int firstSequence, int lastSequence,
                      int formatIndex, uint8_t* destination, int height, int width, int bitsPerPixel, int yuvOutput,
                      int useComputerRgb, int divisor, int bottomUp, int quality) {
  DvKernelJob job{};
  job.frame = data;
  job.frameBytes = ProxyFormats.FrameBytes[formatIndex];  // the entry has checked the frame holds them
  job.store = store;
  job.addresses = DifAddressTableFor(formatIndex);
  job.formatIndex = formatIndex;
  job.output = destination;
  job.map = MacroblockMapFor(formatIndex);
  job.height = height;
  job.width = width;
  job.bitsPerPixel = bitsPerPixel;
  job.yuv = yuvOutput;
  job.divisor = divisor;
  job.bottomUp = bottomUp;
  job.firstSequence = firstSequence;
  job.lastSequence = lastSequence;
  job.quality = quality;
  job.useComputerRgb = useComputerRgb;
  return job;
}
}  // namespace

// ---- DVCPRO HD -----------------------------------------------------------------

void HdDecoderState::SetJob(int bottomUp, int divisor, int stretch, int bitsPerPixel, int quality) {
  bottomUp_ = bottomUp;
  divisor_ = divisor;
  stretch_ = stretch;
  bitsPerPixel_ = bitsPerPixel;
  quality_ = quality;
  // The kernel gets a pointer to this total, so clearing it here makes each SetJob start a new
  // one; read DcTotal before the next call.
  dcTotal_ = 0;
}

void HdDecoderState::DecodeSegments(const uint8_t* data, int channelPass, int firstSequence, int lastSequence,
                                    int formatIndex, uint8_t* destination, int height, int width, int bitsPerPixel,
                                    int yuvOutput, int useComputerRgb) {
  DvKernelJob job = KernelJob(data, &store_, firstSequence, lastSequence, formatIndex, destination, height, width,
                              bitsPerPixel, yuvOutput, useComputerRgb, divisor_, bottomUp_, quality_);
  job.hdWeights[0] = HdWeightsFor(formatIndex, 0);
  job.hdWeights[1] = HdWeightsFor(formatIndex, 1);
  job.channelPass = channelPass;
  // Planar rows are asked for when an unscaled RGB picture goes on to the stretch; scaled, 4:2:2
  // and unstretched pictures leave this off.
  job.planar = stretch_ && divisor_ == 1 && !yuvOutput;
  job.dcTotal = &dcTotal_;
  DecodeHdVideoSegments(job);
}

unsigned HdDecodeThreadProc(int i) {
  HdDecodeJob& job = HdDecodeJobs[i];
  HdDecoderState& state = HdDecoderStates[i];
  state.SetJob(job.bottomUp, job.divisor, job.stretch, job.bitsPerPixel, job.quality);
  // Units run the passes' sequences in order: pass (firstPass + u / sequences), sequence u % sequences.
  const int sequences = job.lastSequence - job.firstSequence + 1;
  // An empty range must not reach TakeUnit, which would use up a unit, nor the division by
  // sequences below. With ten sequences, unit 23 is the job's third pass, sequence 3.
  for (int u; sequences > 0 && TakeUnit(u);) {
    const int sequence = job.firstSequence + u % sequences;
    state.DecodeSegments(job.data, job.channelPass + u / sequences, sequence, sequence, job.formatIndex,
                         job.destination, job.height, job.width, job.bitsPerPixel, job.yuvOutput,
                         job.useComputerRgb);
  }
  job.dcTotal = state.DcTotal();
  return 0;
}

DvDecodeResult DecodeHdFrame(uint8_t* output, int width, int height, const uint8_t* data, uint8_t* workBuffer,
                             int quality, int yuvOutput, int formatIndex, int bitsPerPixel, int d,
                             int useComputerRgb) {
  const int f = formatIndex;
  if (!IsHd(f)) return DvDecodeResult::UnsupportedRequest;
  const int bottomUp = height > 0 ? 1 : 0;
  if (height < 0) height = -height;
  // True when the output width, scaled back up by d, is the display width: for a display width of
  // 1920, a 960-wide picture at d = 2. Other widths are decoded straight into the output.
  const int stretch = width * d == ProxyFormats.DisplayWidth[f];
  const int bytesPerPixel = yuvOutput ? 2 : bitsPerPixel / 8;
  // The product is taken in 64 bits so that a huge size cannot wrap and pass. A 1920 x 1080
  // picture at 4 bytes needs 8294400 of the 9216000 bytes.
  if (stretch && (!workBuffer || static_cast<int64_t>(width) * bytesPerPixel * height > DvWorkBufferBytes))
    return DvDecodeResult::UnsupportedRequest;
  uint8_t* destination = stretch ? workBuffer : output;
  const int n = WorkerCount;
  const int s = HdDifSequenceTable[f];
  int firstPass = 0, passes = 4;
  if (DvFormatRows[f].channelPairs == 1) {
    // A 720-line frame holds one pair of the four channel shuffles; the first
    // block's channel code says which.
    firstPass = (data[1] & 0x04) ? 0 : 2;
    passes = 2;
  }
  FrameStageTimer decoding(FrameStage::Decode);
  if (n >= 2) {
    // Every sequence of every pass in one round: the channels' macroblocks lie apart.
    for (int i = 0; i < n; ++i) {
      FillJob(HdDecodeJobs[i], 0, 1, s, destination, width, height, data, yuvOutput, useComputerRgb, f, quality,
              bottomUp, d, bitsPerPixel);
      HdDecodeJobs[i].stretch = stretch;
      HdDecodeJobs[i].channelPass = firstPass;
    }
    // Count and counter must both be set before the threads start, or a worker could find the
    // previous frame's values and stop at once.
    gUnitCount = passes * s;
    gNextUnit.store(0);
    if (!RunDecodeThreads(HdDecodeThreadProc)) return DvDecodeResult::ThreadFailed;
  } else {
    HdDecoderStates[0].SetJob(bottomUp, d, stretch, bitsPerPixel, quality);
    for (int p = firstPass; p < firstPass + passes; ++p)
      HdDecoderStates[0].DecodeSegments(data, p, 0, s - 1, f, destination, height, width, bitsPerPixel, yuvOutput,
                                        useComputerRgb);
  }
  if (f == 3) {
    // The twelfth sequence of the first channel: the top macroblock row and the bottom eight lines.
    HdDecoderStates[0].SetJob(bottomUp, d, stretch, bitsPerPixel, quality);
    HdDecoderStates[0].DecodeSegments(data, 0, 11, 11, f, destination, height, width, bitsPerPixel, yuvOutput,
                                      useComputerRgb);
  }
  decoding.Stop();
  if (stretch) {
    FrameStageTimer stretching(FrameStage::Stretch);
    // One job per worker, all for the same picture. The stretch reads workBuffer, so it can begin
    // only once the decode has written it.
    for (int i = 0; i < n; ++i)
      SetStretchJob(i, output, workBuffer, height, width, bytesPerPixel, yuvOutput, f, d, 1, 1);
    RunStretchThreads();
    CodecTrace(nullptr);
  }
  return DvDecodeResult::Decoded;
}

// ---- SD ------------------------------------------------------------------------

void SdDecoderState::SetJob(int bottomUp, int divisor, int bitsPerPixel, int quality) {
  bottomUp_ = bottomUp;
  divisor_ = divisor;
  bitsPerPixel_ = bitsPerPixel;
  quality_ = quality;
}

void SdDecoderState::DecodeSegments(const uint8_t* data, int firstSequence, int lastSequence, int formatIndex,
                                    uint8_t* destination, int height, int width, int bitsPerPixel, int yuvOutput,
                                    int useComputerRgb, int firstSegment, int segmentCount) {
  DvKernelJob job = KernelJob(data, &store_, firstSequence, lastSequence, formatIndex, destination, height, width,
                              bitsPerPixel, yuvOutput, useComputerRgb, divisor_, bottomUp_, quality_);
  job.firstSegment = firstSegment;
  job.segmentCount = segmentCount;
  DecodeSdVideoSegments(job);
}

unsigned SdDecodeThreadProc(int i) {
  const SdDecodeJob& job = SdDecodeJobs[i];
  SdDecoderState& state = SdDecoderStates[i];
  state.SetJob(job.bottomUp, job.divisor, job.bitsPerPixel, job.quality);
  for (int u; job.firstSequence <= job.lastSequence && TakeUnit(u);) {
    // Unit 7 is the second third of sequence 2: 7 / 3 = 2, and 7 % 3 = 1 makes SdSegmentsPerUnit
    // the first segment.
    const int sequence = job.firstSequence + u / SdUnitsPerSequence;
    state.DecodeSegments(job.data, sequence, sequence, job.formatIndex, job.destination, job.height, job.width,
                         job.bitsPerPixel, job.yuvOutput, job.useComputerRgb,
                         (u % SdUnitsPerSequence) * SdSegmentsPerUnit, SdSegmentsPerUnit);
  }
  return 0;
}

// The work buffer parameter goes unnamed because SD is written straight to the output, with no
// stretch.
DvDecodeResult DecodeSdFrame(uint8_t* output, int width, int height, const uint8_t* data, uint8_t*, int quality,
                             int yuvOutput, int formatIndex, int bitsPerPixel, int d, int useComputerRgb) {
  const int f = formatIndex;
  if (f < 5 || f > 10) return DvDecodeResult::UnsupportedRequest;
  const int bottomUp = height > 0 ? 1 : 0;
  if (height < 0) height = -height;
  const int n = WorkerCount;
  const int s = SdDecodeSequences(f);
  FrameStageTimer decoding(FrameStage::Decode);
  if (n >= 2) {
    for (int i = 0; i < n; ++i)
      FillJob(SdDecodeJobs[i], 0, 1, s, output, width, height, data, yuvOutput, useComputerRgb, f, quality, bottomUp,
              d, bitsPerPixel);
    gUnitCount = s * SdUnitsPerSequence;
    gNextUnit.store(0);
    if (!RunDecodeThreads(SdDecodeThreadProc)) return DvDecodeResult::ThreadFailed;
  } else if (s > 0) {
    // Left out when there are no sequences, as the last one would be -1. The omitted segment
    // arguments default to 0, which takes whole sequences.
    SdDecoderStates[0].SetJob(bottomUp, d, bitsPerPixel, quality);
    SdDecoderStates[0].DecodeSegments(data, 0, s - 1, f, output, height, width, bitsPerPixel, yuvOutput,
                                      useComputerRgb);
  }
  return DvDecodeResult::Decoded;
}
