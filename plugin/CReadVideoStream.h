// The host's video stream of one read file: formats, preview scale, frames.
#pragma once

#include <windows.h>

#include "SfInterfaces.h"

class CReadFile;

// Room for the movie's name when the Real-Time request fetches it.
constexpr LONG ProxyRequestNameChars = 260;

// Preview scale → divisor: 1, 0.5, 0.25 → 1, 2, 4; 0.125 and below → 8;
// anything else (and every scale in 10-bit mode) → 1.
int PreviewDivisor(double scale, bool tenBit);

class CReadVideoStream : public ISfReadVideoStream {
 public:
  explicit CReadVideoStream(CReadFile* owner) : owner_(owner) {}
  virtual ~CReadVideoStream() = default;

  // Run by the read file's OpenStream.
  HRESULT Open(const BITMAPINFOHEADER& format, double frameRate);
  // The read file made a new Real-Time file: it is to be asked for again.
  void ForgetRequest() { requestSent_ = false; }
  // Run by the read file before it goes: the host may still hold the
  // stream, and every later call then fails with E_UNEXPECTED.
  void Detach();

  STDMETHOD(QueryInterface)(REFIID id, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetFileClass)(ISfReadFileClass** fileClass) override;
  STDMETHOD_(ISfReadFile*, GetOwner)() override;
  STDMETHOD(GetStreamCaps)(DWORD* caps) override;
  STDMETHOD(GetStreamType)(LONG* type, LONG* number, LONG* number2) override;
  STDMETHOD(GetStreamLength)(LONGLONG* length) override;
  STDMETHOD(GetStreamStart)(LONGLONG* start) override;
  STDMETHOD(SetStreamData)(DWORD value) override;
  STDMETHOD(Close)() override;
  STDMETHOD(GetFrameCount)(LONGLONG* count) override;
  STDMETHOD(GetReadVideoFormat)(SfStreamFormat* format) override;
  STDMETHOD(GetFileVideoFormat)(SfStreamFormat* format) override;
  STDMETHOD(SetReadVideoFormat)(SfStreamFormat* format) override;
  STDMETHOD(GetFrameBufferSize)(LONGLONG frame, const SfFrameInfo* request, DWORD* size) override;
  STDMETHOD(GetFrameInfo)(LONGLONG frame, const SfFrameInfo* request, SfFrameInfo* info) override;
  STDMETHOD(GetFrame)(LONGLONG frame, const SfFrameInfo* request, ISfMemoryToken* token, SfFrameInfo* info,
                      DWORD* bytes) override;
  STDMETHOD(GetFrameDurationFromTime)(LONGLONG time, LONGLONG* duration) override;
  STDMETHOD(GetFrameDurationFromIndex)(LONGLONG frame, LONGLONG* duration) override;
  STDMETHOD(SetVideoScale)(double scale) override;
  STDMETHOD(GetVideoScale)(double* scale) override;
  STDMETHOD(GetFrameRate)(double* rate) override;

  int Divisor() const { return divisor_; }

 private:
  void ApplyScale(double scale);
  DWORD FrameBufferSize() const;
  void FillFormat(SfStreamFormat* format) const;
  HRESULT FillFrameInfo(LONGLONG frame, const SfFrameInfo* request, SfFrameInfo* info);
  // Frame from the Real-Time file; bytes (when given) gets its compressed size.
  bool GetRealTimeFrame(LONGLONG frame, void* destination, uint64_t capacity, DWORD* bytes);
  // The unfinished Real-Time file's commit byte has been set.
  bool RealTimeFinished();

  LONG refs_ = 1;  // the read file's
  CReadFile* owner_;  // null once the read file has gone
  BITMAPINFOHEADER format_ = {};
  LONG number_ = 0;
  double frameRate_ = 0;
  double aspect_ = 1.3333333333333333;
  DWORD formatExtra_ = 0;
  int divisor_ = 1;
  bool requestSent_ = false;
  DWORD streamData_ = 0;
};
