/*
 * Codes one picture into one DIF frame by dividing its video segments among workers. The
 * whole-frame entries build tables on first use, fill one job per worker, run the workers, then
 * write the remaining blocks and advance the process-wide timecode. DVCPRO HD repeats the coding
 * for each channel pass, while SD needs a single pass. The share functions do the same coding on a
 * caller's thread with the caller's context; there PrepareEncoderTables has to come first, and
 * WriteEncodedFrameHeaders supplies the blocks around the video.
 */
#include "DvEncoder.h"

#include "CodecPlatform.h"
#include "CodecRuntime.h"
#include "DifFraming.h"
#include "DvEncoderContext.h"
#include "FormatTables.h"

EncodeJob HdEncodeJob[32];
EncodeJob SdEncodeJob[32];
// Only the low bit matters: it selects which channel pair the next frame of a single-pair format
// is coded as.
int HdPairCounter = 0;

namespace {
// Plain flags without a lock, so the first build must be over before other threads start coding.
bool gHdTablesBuilt = false;
bool gSdTablesBuilt = false;
// Matters only to formats whose count depends on the rate (1, 2, 5 and 8, which count 24 frames);
// the others keep their fixed 25 or 30.
constexpr int EncodeTimecodeRate = 24;

void FillJobs(EncodeJob* jobs, int units, const uint8_t* source, uint8_t* dif, int bottomUp, int height, int width,
              int bytesPerPixel, int yuvInput, int formatIndex, int quantiserSearch) {
  for (int w = 0; w < WorkerCount; ++w) {
    EncodeJob& job = jobs[w];
    // Both ends are inclusive, and neighbouring ranges meet without gap or overlap. With 270 units
    // and 4 workers the ranges are 0-66, 67-134, 135-201 and 202-269. With fewer units than
    // workers some ranges are empty, lastUnit being firstUnit - 1. channelPass is not set here;
    // the HD entry sets it before each pass.
    job.firstUnit = w * units / WorkerCount;
    job.lastUnit = (w + 1) * units / WorkerCount - 1;
    job.source = source;
    job.dif = dif;
    job.bottomUp = bottomUp;
    job.height = height;
    job.width = width;
    job.bytesPerPixel = bytesPerPixel;
    job.yuvInput = yuvInput;
    job.formatIndex = formatIndex;
    job.quantiserSearch = quantiserSearch;
  }
}

// Runs one share per worker; false when a worker could not start.
bool RunEncodeThreads(CodecThreadProc proc) {
  return RunCodecWorkers(WorkerCount, proc, "Could not create Encode process");
}
}  // namespace

namespace {
// Channel passes of a DVCPRO HD frame: all four, or the 720p frame's pair.
void HdPasses(int f, int channelPair, int& first, int& last) {
  first = 0;
  last = 3;
  // Pair 0 gives passes 0-1 and pair 1 gives passes 2-3.
  if (DvFormatRows[f].channelPairs == 1) {
    first = (channelPair & 1) * 2;
    last = first + 1;
  }
}
}  // namespace

void PrepareEncoderTables(int f) {
  if (f >= 1 && f <= 4 && !gHdTablesBuilt) {
    InitHdCodecTables();
    gHdTablesBuilt = true;
  }
  if (f >= 5 && f <= 10 && !gSdTablesBuilt) {
    InitSdCodecTables();
    gSdTablesBuilt = true;
  }
}

void EncodeHdFrameShare(EncoderHd& context, uint8_t* dif, const uint8_t* source, int width, int height,
                        int yuvInput, int f, int channelPair, int share, int shares, int bytesPerPixel,
                        int quantiserSearch) {
  if (f < 1 || f > 4 || !dif || !source || shares < 1 || share < 0 || share >= shares) return;
  const int bottomUp = height > 0 ? 1 : 0;
  height = height < 0 ? -height : height;
  const int units = VideoSegmentsPerSequence * DvFormatRows[f].difSequences;
  // The same split as in FillJobs, so a share covers exactly the units of the worker with that
  // number. The context's quantiser history depends on this when the output has to match the
  // entries.
  const int firstUnit = share * units / shares, lastUnit = (share + 1) * units / shares - 1;
  int firstPass, lastPass;
  HdPasses(f, channelPair, firstPass, lastPass);
  for (int c = firstPass; c <= lastPass; ++c) {
    // SetJob leaves lastQuantiser alone, so the quantisers found in one pass carry over into the
    // next.
    context.SetJob(bottomUp, height, width, bytesPerPixel, yuvInput, f, quantiserSearch);
    for (int u = firstUnit; u <= lastUnit; ++u) {
      const int sequence = u / VideoSegmentsPerSequence;
      // In format 3 only pass 0 codes video in sequence 11 (units 297-323). The header writers
      // still frame that sequence in every channel.
      if (f == 3 && c > 0 && sequence == 11) continue;
      context.EncodeVideoSegment(c, sequence, u % VideoSegmentsPerSequence, dif, source);
    }
  }
}

void EncodeSdFrameShare(Encoder50& context, uint8_t* dif, const uint8_t* source, int width, int height,
                        int yuvInput, int f, int share, int shares, int bytesPerPixel, int quantiserSearch) {
  if (f < 5 || f > 10 || !dif || !source || shares < 1 || share < 0 || share >= shares) return;
  const int bottomUp = height > 0 ? 1 : 0;
  height = height < 0 ? -height : height;
  const int units = SdDifSequenceTable[f] * VideoSegmentsPerSequence;
  // One SetJob is enough, as the SD units run through all sequences of the frame, both halves of a
  // dv50 frame included.
  context.SetJob(bottomUp, height, width, bytesPerPixel, yuvInput, f, quantiserSearch);
  for (int u = share * units / shares; u <= (share + 1) * units / shares - 1; ++u)
    context.EncodeVideoSegment(u / VideoSegmentsPerSequence, u % VideoSegmentsPerSequence, dif, source);
}

void WriteEncodedFrameHeaders(uint8_t* dif, int f, int channelPair, const DifTimecodeDigits& timecode) {
  if (!dif) return;
  if (f >= 1 && f <= 4) {
    const DvFormatRow& row = DvFormatRows[f];
    int firstPass, lastPass;
    HdPasses(f, channelPair, firstPass, lastPass);
    for (int c = firstPass; c <= lastPass; ++c) {
      // A single-pair frame holds just two channels, so passes 2 and 3 land in channel positions 0
      // and 1. The ID bytes still get the full pass number c, which tells the pairs apart.
      uint8_t* channel = dif + static_cast<size_t>(row.channelPairs == 1 ? c % 2 : c) * row.channelBytes;
      for (int s = 0; s < row.difSequences; ++s) WriteDifSequenceHeaders(channel, c, s, f, timecode);
    }
  } else if (f >= 5 && f <= 10) {
    const int sequences = SdDifSequenceTable[f];
    if (DvFormatRows[f].dv50) {
      // The second half of a dv50 frame is channel 1 and its sequence numbers restart at 0: with
      // 20 sequences, the one at position 10 is written as sequence 0 of channel 1.
      const int n = sequences / 2;
      for (int s = 0; s < n; ++s) WriteDifSequenceHeaders(dif, 0, s, f, timecode);
      for (int s = 0; s < n; ++s)
        WriteDifSequenceHeaders(dif + static_cast<size_t>(n) * DifSequenceBytes, 1, s, f, timecode);
    } else {
      for (int s = 0; s < sequences; ++s) WriteDifSequenceHeaders(dif, 0, s, f, timecode);
    }
  }
}

void AdvanceEncodedFrameTimecode(int f) { AdvanceDifTimecode(f, EncodeTimecodeRate); }

unsigned HdEncodeThreadProc(int w) {
  const EncodeJob& job = HdEncodeJob[w];
  // Worker w has its pool context to itself, so the coding state needs no lock and lives on from
  // pass to pass and frame to frame.
  EncoderHd& context = EncoderHdPool[w];
  context.SetJob(job.bottomUp, job.height, job.width, job.bytesPerPixel, job.yuvInput, job.formatIndex,
                 job.quantiserSearch);
  for (int u = job.firstUnit; u <= job.lastUnit; ++u) {
    const int sequence = u / VideoSegmentsPerSequence;
    if (job.formatIndex == 3 && job.channelPass > 0 && sequence == 11) continue;
    context.EncodeVideoSegment(job.channelPass, sequence, u % VideoSegmentsPerSequence, job.dif, job.source);
  }
  return 0;
}

unsigned SdEncodeThreadProc(int w) {
  const EncodeJob& job = SdEncodeJob[w];
  Encoder50& context = Encoder50Pool[w];
  context.SetJob(job.bottomUp, job.height, job.width, job.bytesPerPixel, job.yuvInput, job.formatIndex,
                 job.quantiserSearch);
  for (int u = job.firstUnit; u <= job.lastUnit; ++u)
    context.EncodeVideoSegment(u / VideoSegmentsPerSequence, u % VideoSegmentsPerSequence, job.dif, job.source);
  return 0;
}

void EncodeHdFrame(uint8_t* dif, uint8_t* stretch, const uint8_t* source, int width, int height, int yuvInput, int,
                   int f, int, int bytesPerPixel, int mirror, int quantiserSearch) {
  // Building the tables also reads the worker count, so this has to precede the loops over
  // WorkerCount below.
  if (!gHdTablesBuilt) {
    InitHdCodecTables();
    gHdTablesBuilt = true;
  }
  // Formats outside the family and missing buffers would make the coders read or write outside memory.
  if (f < 1 || f > 4 || !dif || !source) return;
  int bottomUp = height > 0 ? 1 : 0;
  height = height < 0 ? -height : height;
  // Mirroring is done by reading the rows in the opposite order; no pixels are moved.
  if (mirror) bottomUp = !bottomUp;

  // Only a width change needs the stretch pass; a mirror alone is the coder's row order.
  const bool stretchNeeded = width == ProxyFormats.DisplayWidth[f];
  const uint8_t* coderSource = source;
  if (stretchNeeded && !stretch) return;
  if (stretchNeeded) {
    bool buffers = true;
    // SetStretchJob stands before && so that it runs for each worker even after one has failed;
    // the other order would skip the rest.
    for (int w = 0; w < WorkerCount; ++w)
      buffers = SetStretchJob(w, stretch, source, height, width, bytesPerPixel, yuvInput, f, 1, 1, 0) && buffers;
    if (!buffers) {
      // Without its rows the reduced picture would be garbage: code nothing.
      ShowCodecMessage("Could not allocate Corvalin buffers, out of memory?");
      return;
    }
    RunStretchThreads();
    CodecTrace(nullptr);
    coderSource = stretch;
  }

  const DvFormatRow& row = DvFormatRows[f];
  const int units = VideoSegmentsPerSequence * row.difSequences;
  FillJobs(HdEncodeJob, units, coderSource, dif, bottomUp, height, width, bytesPerPixel, yuvInput, f,
           quantiserSearch);
  int firstPass = 0, lastPass = 3;
  if (row.channelPairs == 1) {
    firstPass = (HdPairCounter & 1) * 2;
    lastPass = firstPass + 1;
    // The returns above leave the counter as it was, so a rejected picture does not upset the
    // alternation of pairs.
    ++HdPairCounter;
  }
  for (int c = firstPass; c <= lastPass; ++c) {
    for (int w = 0; w < WorkerCount; ++w) HdEncodeJob[w].channelPass = c;
    if (!RunEncodeThreads(HdEncodeThreadProc)) return;
    uint8_t* channel = dif + static_cast<size_t>(row.channelPairs == 1 ? c % 2 : c) * row.channelBytes;
    for (int s = 0; s < row.difSequences; ++s) WriteDifSequenceHeaders(channel, c, s, f);
  }
  // Reached only when the workers of every pass could be started; an early return leaves the
  // timecode for the next frame.
  AdvanceDifTimecode(f, EncodeTimecodeRate);
}

void EncodeSdFrame(uint8_t* dif, uint8_t*, const uint8_t* source, int width, int height, int yuvInput, int, int f,
                   int, int bytesPerPixel, int mirror, int quantiserSearch) {
  if (!gSdTablesBuilt) {
    InitSdCodecTables();
    gSdTablesBuilt = true;
  }
  if (f < 5 || f > 10 || !dif || !source) return;
  int bottomUp = height > 0 ? 1 : 0;
  height = height < 0 ? -height : height;
  if (mirror) bottomUp = !bottomUp;

  const int sequences = SdDifSequenceTable[f];
  const int units = sequences * VideoSegmentsPerSequence;
  // A format with no sequences in the table codes and frames nothing, yet still advances the
  // timecode.
  if (units > 0) {
    FillJobs(SdEncodeJob, units, source, dif, bottomUp, height, width, bytesPerPixel, yuvInput, f, quantiserSearch);
    // A single worker codes on the calling thread with pool context 0, in the same unit order as
    // the thread procedure.
    if (WorkerCount <= 1) {
      Encoder50& context = Encoder50Pool[0];
      context.SetJob(bottomUp, height, width, bytesPerPixel, yuvInput, f, quantiserSearch);
      for (int s = 0; s < sequences; ++s)
        for (int g = 0; g < VideoSegmentsPerSequence; ++g) context.EncodeVideoSegment(s, g, dif, source);
    } else if (!RunEncodeThreads(SdEncodeThreadProc)) {
      return;
    }
    if (DvFormatRows[f].dv50) {
      const int n = sequences / 2;
      for (int s = 0; s < n; ++s) WriteDifSequenceHeaders(dif, 0, s, f);
      for (int s = 0; s < n; ++s) WriteDifSequenceHeaders(dif + static_cast<size_t>(n) * DifSequenceBytes, 1, s, f);
    } else {
      for (int s = 0; s < sequences; ++s) WriteDifSequenceHeaders(dif, 0, s, f);
    }
  }
  AdvanceDifTimecode(f, EncodeTimecodeRate);
}
