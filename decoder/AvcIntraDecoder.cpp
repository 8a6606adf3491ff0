#include "AvcIntraDecoder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "CodecPlatform.h"
#include "FormatTables.h"

namespace {

constexpr int SampleBytes = 2;
constexpr int NalSequenceParameterSet = 7, NalPictureParameterSet = 8;

// The one decoder of the process. libavcodec keeps the parameter sets, slice
// state and picture buffers that the adapter would otherwise hold itself.
struct AvcIntraState {
  bool firstCall = true;
  int formatIndex = 0;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // The access unit with the zeroed tail libavcodec's bit readers need.
  std::vector<uint8_t> input;
  // Deblocking is left out for the High Intra-only profiles, as the
  // AVC-Intra cameras' own decoders do; other streams follow their flags.
  bool intraProfile = true;
  // The sequence and picture parameter sets of the last frame that decoded
  // well: a decoder started again after a failed frame gets them, so that
  // frames which rely on sets sent earlier still decode.
  std::string parameterSets;
  int starts = 0;
};

AvcIntraState& State() {
  static AvcIntraState state;
  return state;
}

void Fail(const char* format, const char* detail) {
  char text[512];
  std::snprintf(text, sizeof text, format, detail);
  ShowCodecMessage(AvcIntraCaption, text);
}

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

void FreeDecoder(AvcIntraState& s) {
  avcodec_free_context(&s.codec);
  av_packet_free(&s.packet);
  av_frame_free(&s.frame);
}

bool Start(AvcIntraState& s) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  s.codec = h264 ? avcodec_alloc_context3(h264) : nullptr;
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.codec || !s.packet || !s.frame) {
    Fail("Could not allocate memory: %s", "main: params");
    FreeDecoder(s);
    return false;
  }
  // Slices are decoded in turn on the calling thread; a damaged slice ends
  // the frame instead of being concealed.
  s.codec->thread_count = 1;
  s.codec->err_recognition |= AV_EF_EXPLODE;
  if (!s.parameterSets.empty()) {
    s.codec->extradata = static_cast<uint8_t*>(av_mallocz(s.parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (s.codec->extradata) {
      std::memcpy(s.codec->extradata, s.parameterSets.data(), s.parameterSets.size());
      s.codec->extradata_size = int(s.parameterSets.size());
    }
  }
  int opened = avcodec_open2(s.codec, h264, nullptr);
  if (opened < 0 && !s.parameterSets.empty()) {
    // Sets that a damaged frame brought in and that still decoded can be
    // refused here; kept, they would stop every frame from now on. Start
    // without them: frames that carry their own sets decode again.
    FreeDecoder(s);
    s.parameterSets.clear();
    return Start(s);
  }
  if (opened < 0) {
    Fail("Could not start the H.264 decoder: %s", ErrorText(opened).c_str());
    FreeDecoder(s);
    return false;
  }
  ++s.starts;
  return true;
}

// The NAL units of an Annex B access unit: [begin, end) of each payload.
template <typename Visit>
void ForEachNalUnit(const uint8_t* data, int size, Visit visit) {
  int begin = -1;
  for (int i = 0; i + 2 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (begin >= 0) visit(begin, i);
    begin = i + 3;
    i += 2;
  }
  if (begin >= 0 && begin < size) visit(begin, size);
}

// Notes whether the access unit's sequence parameter set names a High
// Intra-only profile (110, 122 or 244 with constraint_set3_flag); without
// one the last seen stays in force.
void NoteProfile(AvcIntraState& s, const uint8_t* data, int size) {
  ForEachNalUnit(data, size, [&](int begin, int end) {
    if ((data[begin] & 0x1F) != NalSequenceParameterSet || end - begin < 3) return;
    const int profile = data[begin + 1], constraints = data[begin + 2];
    s.intraProfile = (profile == 110 || profile == 122 || profile == 244) && (constraints & 0x10) != 0;
  });
}

void KeepParameterSets(AvcIntraState& s, const uint8_t* data, int size) {
  std::string sets;
  ForEachNalUnit(data, size, [&](int begin, int end) {
    const int type = data[begin] & 0x1F;
    if (type != NalSequenceParameterSet && type != NalPictureParameterSet) return;
    sets.append("\0\0\0\1", 4);
    sets.append(reinterpret_cast<const char*>(data + begin), size_t(end - begin));
  });
  if (!sets.empty()) s.parameterSets.swap(sets);
}

// A failed frame may leave the decoder mid-picture or with damaged state:
// it is started afresh (with the last good parameter sets), so the next
// frame does not depend on the abandoned one.
int Abandon(AvcIntraState& s) {
  FreeDecoder(s);
  return AvcIntraFailed;
}

const char* PixelFormatName(int format) {
  const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
  return name ? name : "no known pixel format";
}

bool PictureFitsFormat(const AVFrame* f, int formatIndex) {
  const AVPixelFormat expected = IsAvcIntra420(formatIndex) ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV422P10LE;
  return f->format == expected && f->width == ProxyFormats.CodedWidth[formatIndex] &&
         f->height == ProxyFormats.Lines[formatIndex];
}

void WritePlanes(const AVFrame* f, int16_t* output, int formatIndex) {
  const int width = f->width, height = f->height;
  const int chromaWidth = width / 2, chromaHeight = IsAvcIntra420(formatIndex) ? height / 2 : height;
  uint8_t* out = reinterpret_cast<uint8_t*>(output);
  auto copyPlane = [&](int plane, int w, int h) {
    for (int y = 0; y < h; ++y, out += size_t(w) * SampleBytes)
      std::memcpy(out, f->data[plane] + ptrdiff_t(y) * f->linesize[plane], size_t(w) * SampleBytes);
  };
  copyPlane(0, width, height);
  copyPlane(1, chromaWidth, chromaHeight);
  copyPlane(2, chromaWidth, chromaHeight);
}

int AvcIntraDecode(AvcIntraState& s, const uint8_t* data, int16_t* output, int byteCount) {
  if (!data || byteCount <= 0) return AvcIntraFailed;
  s.input.assign(data, data + byteCount);
  s.input.resize(size_t(byteCount) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  NoteProfile(s, s.input.data(), byteCount);
  s.codec->skip_loop_filter = s.intraProfile ? AVDISCARD_ALL : AVDISCARD_DEFAULT;

  av_packet_unref(s.packet);
  s.packet->data = s.input.data();
  s.packet->size = byteCount;
  int sent = avcodec_send_packet(s.codec, s.packet);
  s.packet->data = nullptr;
  s.packet->size = 0;
  if (sent < 0) {
    Fail("Error while decoding the AVC-Intra frame: %s", ErrorText(sent).c_str());
    return Abandon(s);
  }
  int got = avcodec_receive_frame(s.codec, s.frame);
  if (got == AVERROR(EAGAIN)) {
    // A stream that announces picture reordering holds its picture back:
    // drain it, then make the decoder ready for the next access unit.
    avcodec_send_packet(s.codec, nullptr);
    got = avcodec_receive_frame(s.codec, s.frame);
    avcodec_flush_buffers(s.codec);
  }
  if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return Abandon(s);  // no picture in the input
  if (got < 0) {
    Fail("Error while decoding the AVC-Intra frame: %s", ErrorText(got).c_str());
    return Abandon(s);
  }
  // One access unit is one picture; anything more is not ours to show.
  AVFrame* extra = av_frame_alloc();
  while (extra && avcodec_receive_frame(s.codec, extra) >= 0) av_frame_unref(extra);
  av_frame_free(&extra);

  int result = AvcIntraFailed;
  if (s.frame->decode_error_flags || (s.frame->flags & AV_FRAME_FLAG_CORRUPT)) {
    Fail("%s", "The AVC-Intra frame is damaged and was not decoded.");
  } else if (!PictureFitsFormat(s.frame, s.formatIndex)) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "%d x %d %s for FormatIndex %d", s.frame->width, s.frame->height,
                  PixelFormatName(s.frame->format), s.formatIndex);
    Fail("The AVC-Intra frame is not of its file's format: %s", detail);
  } else {
    WritePlanes(s.frame, output, s.formatIndex);
    KeepParameterSets(s, data, byteCount);
    result = AvcIntraPictureWritten;
  }
  av_frame_unref(s.frame);
  return result == AvcIntraPictureWritten ? result : Abandon(s);
}

}  // namespace

size_t AvcIntraPictureBytes(int formatIndex) {
  if (formatIndex < FirstAvcIntraFormat || formatIndex > LastAvcIntraFormat) return 0;
  const size_t luma = size_t(ProxyFormats.CodedWidth[formatIndex]) * size_t(ProxyFormats.Lines[formatIndex]);
  return (IsAvcIntra420(formatIndex) ? luma + luma / 2 : 2 * luma) * SampleBytes;
}

int DecodeAvcIntraFrame(const uint8_t* data, int16_t* output, int byteCount, int formatIndex) {
  AvcIntraState& s = State();
  if (formatIndex < FirstAvcIntraFormat || formatIndex > LastAvcIntraFormat || !output) return AvcIntraFailed;
  if (s.firstCall || formatIndex != s.formatIndex) {
    // A new format starts afresh: its access units bring their own parameter sets.
    AvcIntraClose();
    s.firstCall = false;
    s.formatIndex = formatIndex;
  }
  if (!s.codec && !Start(s)) return AvcIntraFailed;
  return AvcIntraDecode(s, data, output, byteCount);
}

void AvcIntraClose() {
  AvcIntraState& s = State();
  FreeDecoder(s);
  std::vector<uint8_t>().swap(s.input);
  s.parameterSets.clear();
  s.intraProfile = true;
}

int AvcIntraDecoderStarts() { return State().starts; }
