// The decompression session over libavcodec.
//
// libavcodec hands pictures out in display order, possibly some samples
// later (B-frames, frame threads); the reader wants each sample's own
// picture at the callback before the decode call returns. So the session
// keeps decoded pictures by display time, and when the wanted one is not out
// yet it reads the following samples of the same media ahead and feeds them
// (a later call for a sample already fed feeds nothing). A sample that is
// not the continuation of what was fed starts the decoder afresh.
#include "DecompressionSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MovieContainer.h"
#include "MovieToolboxInternal.h"
#include "Pack2vuy.h"

using movie::FourCC;

const char* const kCVPixelBufferWidthKey = "Width";
const char* const kCVPixelBufferHeightKey = "Height";
const char* const kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";

struct ICMDecompressionSessionOptionsRecord {
  uint32_t accuracy = 0;
  uint32_t fieldMode = 0;
  uint32_t decodeThreads = 0;
};

struct PixelBufferAttributesRecord {
  int32_t width = 0;
  int32_t height = 0;
  OSType pixelFormat = 0;
};

// The picture stays planar in the decoder's frame until someone asks for
// it: packed into the caller's memory (CVPixelBufferCopyRows), or into the
// buffer's own pixels when the base address is asked for.
struct CVPixelBufferRecord {
  std::vector<uint8_t> pixels;
  size_t bytesPerRow = 0;
  size_t width = 0;
  size_t height = 0;
  movie::PlanarPicture planar{};
  bool packed = false;

  const uint8_t* Packed() {
    if (!packed) {
      pixels.resize(bytesPerRow * height);
      movie::PackTo2vuy(planar, pixels.data(), ptrdiff_t(bytesPerRow));
      packed = true;
    }
    return pixels.data();
  }
};

namespace {

// How far the session reads ahead for one picture before it gives up on it.
constexpr int MaxReadAheadSamples = 64;
// Pictures kept, asked for or not yet; beyond this the earliest go.
constexpr size_t MaxKeptPictures = 16;
// Largest compressed sample the session reads ahead.
constexpr ByteCount MaxSampleBytes = 9216000;
// Most decoder threads a session is given.
constexpr uint32_t MaxDecodeThreads = 16;

std::atomic<uint64_t> gDecodeCalls{0};
std::atomic<uint64_t> gSessionsMade{0};
std::atomic<uint64_t> gSamplesFed{0};
std::atomic<int> gLastSessionThreads{0};

}  // namespace

uint64_t SessionDecodeCallsForTesting() { return gDecodeCalls.load(); }
uint64_t SessionsMadeForTesting() { return gSessionsMade.load(); }
uint64_t SessionSamplesFedForTesting() { return gSamplesFed.load(); }
int LastSessionDecodeThreadsForTesting() { return gLastSessionThreads.load(); }

struct ICMDecompressionSessionRecord {
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ICMDecompressionTrackingCallbackRecord callback{};
  int width = 0;
  int height = 0;
  uint32_t mediaToken = 0;
  std::map<int64_t, AVFrame*> pictures;  // by display time
  bool started = false;
  bool drained = false;
  int64_t fedStart = 0;  // decode times [fedStart, fedEnd) have been fed
  int64_t fedEnd = 0;
  // The latest display time the decoder has handed out since the last
  // start: pictures come out in display order, so one not kept at or before
  // it was let go and will not come again.
  int64_t newestOut = INT64_MIN;
  // The display time of the picture the current decode call looks for.
  int64_t wantedTime = INT64_MIN;
  std::vector<uint8_t> readAhead;
  CVPixelBufferRecord buffer;

  ~ICMDecompressionSessionRecord() {
    ClearPictures();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }

  void ClearPictures() {
    for (auto& entry : pictures) av_frame_free(&entry.second);
    pictures.clear();
  }

  void Restart() {
    if (started) avcodec_flush_buffers(codec);
    ClearPictures();
    started = true;
    drained = false;
    newestOut = INT64_MIN;
  }

  void Collect() {
    while (avcodec_receive_frame(codec, frame) == 0) {
      int64_t time = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
      if (time > newestOut) newestOut = time;
      auto it = pictures.find(time);
      if (it != pictures.end()) av_frame_free(&it->second);
      AVFrame* kept = av_frame_alloc();
      if (kept) {
        av_frame_move_ref(kept, frame);
        pictures[time] = kept;
      }
      av_frame_unref(frame);
      if (pictures.size() > MaxKeptPictures) {
        // The picture looked for stays: a drain near the end of the media
        // can bring out more pictures at once than are kept, and with many
        // decoder threads the one asked for is among the first of them.
        auto earliest = pictures.begin();
        if (earliest->first == wantedTime) ++earliest;
        av_frame_free(&earliest->second);
        pictures.erase(earliest);
      }
    }
  }

  void Feed(const uint8_t* data, ByteCount size, int64_t displayTime, int64_t decodeTime,
            int64_t duration) {
    if (av_new_packet(packet, int(size)) < 0) return;
    ++gSamplesFed;
    std::memcpy(packet->data, data, size);
    packet->pts = displayTime;
    packet->dts = decodeTime;
    packet->duration = duration;
    for (;;) {
      int r = avcodec_send_packet(codec, packet);
      if (r == AVERROR(EAGAIN)) {
        int before = int(pictures.size());
        Collect();
        if (int(pictures.size()) == before) break;  // no progress: drop the sample
        continue;
      }
      break;
    }
    av_packet_unref(packet);
    Collect();
    fedEnd = decodeTime + (duration > 0 ? duration : 1);
  }

  bool ReadAheadOne() {
    MediaRecord* media = LiveMedia(mediaToken);
    if (!media) return false;
    if (readAhead.size() < MaxSampleBytes) readAhead.resize(MaxSampleBytes);
    ByteCount size = 0;
    TimeValue64 decodeTime = 0, duration = 0, offset = 0;
    OSErr err = GetMediaSample2(media, readAhead.data(), readAhead.size(), &size, fedEnd,
                                &decodeTime, &duration, &offset, nullptr, nullptr, 1, nullptr,
                                nullptr);
    if (err != noErr || decodeTime != fedEnd) return false;
    Feed(readAhead.data(), size, decodeTime + offset, decodeTime, duration);
    return true;
  }

  // The picture of a sample fed earlier is gone: decode again from the
  // sync sample before it.
  bool RefeedFromSync(int64_t decodeTime) {
    MediaRecord* media = LiveMedia(mediaToken);
    if (!media) return false;
    const movie::TrackTable& t = *media->table;
    uint32_t sample;
    if (!t.SampleAtTime(decodeTime, &sample)) return false;
    uint32_t sync = sample;
    while (sync > 0 && !t.IsSync(sync)) --sync;
    Restart();
    fedStart = fedEnd = t.DecodeTime(sync);
    for (uint32_t k = sync; k <= sample; ++k)
      if (!ReadAheadOne()) return false;
    return true;
  }

  bool IsSyncAt(int64_t decodeTime) const {
    MediaRecord* media = LiveMedia(mediaToken);
    uint32_t sample;
    return !media || !media->table->SampleAtTime(decodeTime, &sample) || media->table->IsSync(sample);
  }

  void FindPicture(int64_t displayTime) {
    for (int ahead = 0; !pictures.count(displayTime) && !drained; ++ahead)
      if (ahead >= MaxReadAheadSamples || !ReadAheadOne()) Drain();
  }

  void Drain() {
    if (drained) return;
    avcodec_send_packet(codec, nullptr);
    Collect();
    drained = true;
  }

  bool Deliver(AVFrame* picture) {
    movie::PlanarPicture p{};
    switch (picture->format) {
      case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVJ420P:
        p.chromaShiftX = 1; p.chromaShiftY = 1; p.bytesPerSample = 1; break;
      case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUVJ422P:
        p.chromaShiftX = 1; p.chromaShiftY = 0; p.bytesPerSample = 1; break;
      case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVJ444P:
        p.chromaShiftX = 0; p.chromaShiftY = 0; p.bytesPerSample = 1; break;
      case AV_PIX_FMT_YUV420P10LE:
        p.chromaShiftX = 1; p.chromaShiftY = 1; p.bytesPerSample = 2; break;
      case AV_PIX_FMT_YUV422P10LE:
        p.chromaShiftX = 1; p.chromaShiftY = 0; p.bytesPerSample = 2; break;
      default:
        return false;  // no other layout comes out of the codecs we open
    }
    if (picture->width != width || picture->height != height) return false;
    p.fullRange = picture->format == AV_PIX_FMT_YUVJ420P || picture->format == AV_PIX_FMT_YUVJ422P ||
                  picture->format == AV_PIX_FMT_YUVJ444P || picture->color_range == AVCOL_RANGE_JPEG;
    for (int i = 0; i < 3; ++i) {
      p.planes[i] = picture->data[i];
      p.strides[i] = picture->linesize[i];
    }
    p.width = width;
    p.height = height;
    buffer.width = size_t(width);
    buffer.height = size_t(height);
    buffer.bytesPerRow = size_t(width) * 2;
    buffer.planar = p;
    buffer.packed = false;
    return true;
  }
};

OSStatus ICMDecompressionSessionOptionsCreate(void*, ICMDecompressionSessionOptionsRef* options) {
  if (!options) return paramErr;
  *options = new ICMDecompressionSessionOptionsRecord();
  return noErr;
}

OSStatus ICMDecompressionSessionOptionsSetProperty(ICMDecompressionSessionOptionsRef options,
                                                   OSType propClass, OSType propID,
                                                   ByteCount size, const void* value) {
  if (!options || !value || propClass != kICMImageDescriptionPropertyClass || size != 4)
    return paramErr;
  uint32_t v;
  std::memcpy(&v, value, 4);
  // Pictures are always decoded at full quality and never split into
  // fields, so those two are recorded only.
  if (propID == kICMDecompressionSessionPropertyID_Accuracy)
    options->accuracy = v;
  else if (propID == kICMDecompressionSessionPropertyID_FieldMode)
    options->fieldMode = v;
  else if (propID == kOrvaDecompressionSessionPropertyID_DecodeThreads && v <= MaxDecodeThreads)
    options->decodeThreads = v;
  else
    return paramErr;
  return noErr;
}

void ICMDecompressionSessionOptionsRelease(ICMDecompressionSessionOptionsRef options) {
  delete options;
}

PixelBufferAttributesRef PixelBufferAttributesCreate() { return new PixelBufferAttributesRecord(); }

void PixelBufferAttributesSetNumber(PixelBufferAttributesRef a, const char* key, int32_t value) {
  if (!a || !key) return;
  if (!std::strcmp(key, kCVPixelBufferWidthKey)) a->width = value;
  if (!std::strcmp(key, kCVPixelBufferHeightKey)) a->height = value;
  if (!std::strcmp(key, kCVPixelBufferPixelFormatTypeKey)) a->pixelFormat = OSType(value);
}

void PixelBufferAttributesRelease(PixelBufferAttributesRef a) { delete a; }

OSStatus CVPixelBufferLockBaseAddress(CVPixelBufferRef b, uint32_t) { return b ? noErr : paramErr; }
OSStatus CVPixelBufferUnlockBaseAddress(CVPixelBufferRef b, uint32_t) { return b ? noErr : paramErr; }
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef b) { return b ? const_cast<uint8_t*>(b->Packed()) : nullptr; }
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef b) { return b ? b->bytesPerRow : 0; }
size_t CVPixelBufferGetWidth(CVPixelBufferRef b) { return b ? b->width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef b) { return b ? b->height : 0; }

OSStatus CVPixelBufferCopyRows(CVPixelBufferRef b, uint8_t* destination, size_t rowBytes, size_t bytes) {
  return CVPixelBufferCopyRowsInFormat(b, k2vuyPixelFormat, destination, rowBytes, bytes);
}

OSStatus CVPixelBufferCopyRowsInFormat(CVPixelBufferRef b, OSType format, uint8_t* destination, size_t rowBytes,
                                       size_t bytes) {
  if (!b || !destination || b->height == 0 || (format != k2vuyPixelFormat && format != kYUVSPixelFormat))
    return paramErr;
  const size_t row = b->width * 2;
  if (rowBytes < row || (b->height - 1) * rowBytes + row > bytes) return paramErr;
  if (b->packed) {
    for (size_t y = 0; y < b->height; ++y) {
      const uint8_t* from = b->pixels.data() + y * row;
      uint8_t* to = destination + y * rowBytes;
      if (format == k2vuyPixelFormat) {
        std::memcpy(to, from, row);
      } else {
        for (size_t i = 0; i < row; i += 2) {
          to[i] = from[i + 1];
          to[i + 1] = from[i];
        }
      }
    }
  } else if (format == k2vuyPixelFormat) {
    movie::PackTo2vuy(b->planar, destination, ptrdiff_t(rowBytes));
  } else {
    movie::PackToYuvs(b->planar, destination, ptrdiff_t(rowBytes));
  }
  return noErr;
}

OSStatus ICMDecompressionSessionCreate(void*, SampleDescriptionHandle desc,
                                       ICMDecompressionSessionOptionsRef options,
                                       PixelBufferAttributesRef attributes,
                                       const ICMDecompressionTrackingCallbackRecord* callback,
                                       ICMDecompressionSessionRef* session) {
  if (!session) return paramErr;
  *session = nullptr;
  if (!desc || !*desc || !attributes || !callback || !callback->decompressionTrackingCallback)
    return paramErr;
  if (attributes->pixelFormat != k2vuyPixelFormat || attributes->width <= 0 ||
      attributes->height <= 0)
    return paramErr;
  const SampleDescription* d = *desc;
  if (d->configSize < 0 || long(sizeof(SampleDescription)) + d->configSize > GetHandleSize(reinterpret_cast<Handle>(desc)))
    return paramErr;
  AVCodecID id;
  switch (d->dataFormat) {
    case FourCC('a', 'v', 'c', '1'):
      id = AV_CODEC_ID_H264;
      break;
    case FourCC('m', 'p', '4', 'v'):
      id = AV_CODEC_ID_MPEG4;
      break;
    case FourCC('j', 'p', 'e', 'g'):
    case FourCC('m', 'j', 'p', 'a'):
    case FourCC('A', 'V', 'D', 'J'):
      id = AV_CODEC_ID_MJPEG;
      break;
    default:
      return noCodecErr;
  }
  // Damaged samples are answered through the callback; the decoder's own
  // console messages would only go to a window nobody sees.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return noCodecErr;
  auto* s = new ICMDecompressionSessionRecord();
  s->codec = avcodec_alloc_context3(codec);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->codec || !s->packet || !s->frame) {
    delete s;
    return memFullErr;
  }
  if (d->configSize > 0) {
    s->codec->extradata = static_cast<uint8_t*>(av_mallocz(size_t(d->configSize) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!s->codec->extradata) {
      delete s;
      return memFullErr;
    }
    std::memcpy(s->codec->extradata, SampleDescriptionConfig(d), size_t(d->configSize));
    s->codec->extradata_size = d->configSize;
  }
  s->codec->width = d->width;
  s->codec->height = d->height;
  s->codec->thread_count = options ? int(options->decodeThreads) : 0;  // 0: one per processor and one more
  s->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(s->codec, codec, nullptr) < 0) {
    delete s;
    return codecErr;
  }
  s->callback = *callback;
  s->width = attributes->width;
  s->height = attributes->height;
  s->mediaToken = d->mediaToken;
  *session = s;
  ++gSessionsMade;
  gLastSessionThreads = s->codec->thread_count;
  return noErr;
}

OSStatus ICMDecompressionSessionDecodeFrame(ICMDecompressionSessionRef s, const uint8_t* data,
                                            ByteCount size, const ICMFrameTimeRecord* time,
                                            void* sourceFrameRefCon) {
  if (!s || !data || !time || size == 0 || size > 0x7FFFFFFF) return paramErr;
  ++gDecodeCalls;
  const int64_t displayTime = time->value;
  s->wantedTime = displayTime;
  const bool alreadyFed = s->started && time->decodeTime >= s->fedStart && time->decodeTime < s->fedEnd;
  if (!alreadyFed) {
    if (!s->started || s->drained || time->decodeTime != s->fedEnd) {
      // A fresh start needs the pictures this one refers to: from the
      // sync sample before it.
      if (s->IsSyncAt(time->decodeTime) || !s->RefeedFromSync(time->decodeTime)) {
        s->Restart();
        s->fedStart = time->decodeTime;
        s->Feed(data, size, displayTime, time->decodeTime, time->duration);
      }
    } else {
      s->Feed(data, size, displayTime, time->decodeTime, time->duration);
    }
  }
  // A picture fed earlier and let go (a jump back within what was fed) is
  // decoded again from its sync sample at once: reading ahead would not
  // bring it back.
  const bool letGo = alreadyFed && !s->pictures.count(displayTime) && s->newestOut >= displayTime;
  if (letGo) s->RefeedFromSync(time->decodeTime);
  s->FindPicture(displayTime);
  if (!s->pictures.count(displayTime) && alreadyFed && !letGo && s->RefeedFromSync(time->decodeTime))
    s->FindPicture(displayTime);
  // The picture stays: a reader that decodes this sample again (a group
  // read anew from a slot before it) gets it without decoding.
  auto it = s->pictures.find(displayTime);
  bool ok = it != s->pictures.end() && s->Deliver(it->second);
  s->callback.decompressionTrackingCallback(s->callback.decompressionTrackingRefCon,
                                            ok ? noErr : codecErr, 0, ok ? &s->buffer : nullptr,
                                            displayTime, sourceFrameRefCon);
  return noErr;
}

void ICMDecompressionSessionRelease(ICMDecompressionSessionRef session) { delete session; }
