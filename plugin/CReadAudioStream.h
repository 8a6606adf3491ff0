// The host's audio stream of one read file: 16-bit PCM from the original
// movie, read through the control program.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "SfInterfaces.h"

class CReadFile;

class CReadAudioStream : public ISfReadAudioStream {
 public:
  explicit CReadAudioStream(CReadFile* owner) : owner_(owner) {}
  virtual ~CReadAudioStream() = default;

  // Run by the read file's OpenStream under the plug-in mutex.
  void Open(const WAVEFORMATEX& format, LONG number);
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
  STDMETHOD(Close)() override { return owner_ ? S_OK : E_UNEXPECTED; }
  STDMETHOD(GetSampleCount)(LONGLONG* count) override;
  STDMETHOD(GetAudioCellSize)(LONG* bytes) override;
  STDMETHOD(GetReadAudioFormat)(SfStreamFormat* format) override;
  STDMETHOD(GetFileAudioFormat)(SfStreamFormat* format) override;
  STDMETHOD(SetReadAudioFormat)(SfStreamFormat* format) override;
  STDMETHOD(Read)(LONGLONG start, ISfMemoryToken* token, LONG wanted, LONG* got) override;
  STDMETHOD(GetAsyncReadInfo)(void* info) override;
  STDMETHOD(Reserved18)() override { return owner_ ? E_NOTIMPL : E_UNEXPECTED; }

 private:
  LONG refs_ = 1;  // the read file's
  CReadFile* owner_;  // null once the read file has gone
  WAVEFORMATEX format_ = {};
  LONG number_ = 0;
  DWORD streamData_ = 0;
};
