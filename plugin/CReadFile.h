// The host's object for one source movie: opens it through the control
// program, derives the formats handed to the host and owns the streams.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <string>

#include "MxfPlugin.h"
#include "OrvaPlugin.h"
#include "SfInterfaces.h"

class CReadFileClass;
class CReadVideoStream;
class CReadAudioStream;

// Row bytes of a frame: v210 rows padded to 128 bytes, RGB rows to 4.
uint32_t FrameRowBytes(int width, bool tenBit);

class CReadFile : public ISfReadFile {
 public:
  explicit CReadFile(CReadFileClass* fileClass);
  virtual ~CReadFile();

  // Makes the three stream objects; E_OUTOFMEMORY leaves none behind.
  HRESULT Init();

  STDMETHOD(QueryInterface)(REFIID id, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetFileClass)(ISfReadFileClass** fileClass) override;
  STDMETHOD(GetFileInfoText)(LPWSTR buffer, LONG length, LONG kind) override;
  STDMETHOD(GetStreamInfoText)(LPWSTR buffer, LONG length, LONG stream, LONG kind) override;
  STDMETHOD(GetFileInfo)(void* buffer, LONG length, LONG kind) override;
  STDMETHOD(GetStreamInfo)(void* buffer, LONG length, LONG stream, LONG kind) override;
  STDMETHOD(Clone)(ISfReadFile** file) override;
  STDMETHOD(CloseFile)() override;
  STDMETHOD_(LONG, IsFileClosed)() override;
  STDMETHOD(OpenFile)(DWORD access, DWORD sharing) override;
  STDMETHOD(SetFileName)(LPCWSTR name) override;
  STDMETHOD(GetFileName)(LPWSTR buffer, LONG length) override;
  STDMETHOD(GetFileLength)(LONGLONG* length) override;
  STDMETHOD(GetStreamCount)(LONG* count) override;
  STDMETHOD(GetStreamTypes)(DWORD* types) override;
  STDMETHOD(GetStreamFormatInfo)(SfStreamFormat* records, LONG first, LONG number) override;
  STDMETHOD(GetStreamType)(LONG stream, LONG* type, LONG* index) override;
  STDMETHOD(GetRawStreamIndex)(LONG stream, LONG hostValue, LONG* index) override;
  STDMETHOD(OpenStream)(void** stream, DWORD flags, LONG number) override;
  STDMETHOD(QueryOpenStream)(LONG number, DWORD flags) override;
  STDMETHOD(OpenMeta)(void** meta) override;
  STDMETHOD(GenerateTemplate)(void** block) override;

  // What the streams read.
  OrvaPlugin& Source() { return source_; }
  MxfPlugin& RealTime() { return realTime_; }
  const std::wstring& RealTimePath() const { return realTimePath_; }
  const BITMAPINFOHEADER& FileVideoFormat() const { return fileVideoFormat_; }
  BITMAPINFOHEADER& ReadVideoFormat() { return readVideoFormat_; }
  const WAVEFORMATEX& AudioFormat() const { return audioFormat_; }
  HANDLE SourceHandle() const { return sourceHandle_; }
  HANDLE RealTimeHandle() const { return realTimeHandle_; }
  bool TenBit() const { return tenBit_; }
  bool Ready() const { return ready_; }
  void SetReady() { ready_ = true; }
  // Gives up the Real-Time file for the rest of this open: frames come from
  // the original and its readiness is no longer looked for.
  void DropRealTimeFile();
  bool RequestWanted() const { return request_; }
  uint32_t GetDataRate() const;

 private:
  void ReleaseStreams();
  // Finds the movie's Real-Time file or creates it with the placeholder, and
  // sets the ready and request flags.
  HRESULT OpenRealTimeFile();

  LONG refs_ = 0;
  CReadFileClass* fileClass_;
  WAVEFORMATEX audioFormat_ = {};
  CReadVideoStream* video_ = nullptr;
  CReadAudioStream* audio_[2] = {};
  LONG streamCount_ = 0;
  std::wstring fileName_;
  OrvaPlugin source_;
  MxfPlugin realTime_;
  BITMAPINFOHEADER fileVideoFormat_ = {};
  BITMAPINFOHEADER readVideoFormat_ = {};
  HANDLE sourceHandle_ = INVALID_HANDLE_VALUE;
  HANDLE realTimeHandle_ = INVALID_HANDLE_VALUE;
  bool request_ = false;
  bool ready_ = false;
  std::wstring realTimePath_;
  bool tenBit_ = false;
};
