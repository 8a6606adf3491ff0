// Drives a file-format plug-in the way the host does: through its exports
// and COM interfaces only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "HostObjects.h"
#include "SfInterfaces.h"

struct PluginInfoEntry {
  GUID classId = {};
  std::wstring name;
  int values[8] = {};
};

class PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the library and finds its exports; false with a reason in Error().
  bool Load(const std::wstring& path);
  HMODULE Module() const { return module_; }
  const std::wstring& Error() const { return error_; }

  HRESULT GetClassObject(REFCLSID classId, REFIID id, void** object);
  HRESULT CanUnloadNow();
  HRESULT RegisterServer();
  // The plug-in information object's entries.
  HRESULT ReadPluginInfo(std::vector<PluginInfoEntry>* entries);
  // The file-type class named by the first information entry, given the
  // harness's I/O manager. The caller owns the reference.
  HRESULT CreateFileClass(ISfReadFileClass** fileClass);
  HostIOManager& IOManager() { return ioManager_; }

 private:
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using NoArgumentFn = HRESULT(WINAPI*)();

  HMODULE module_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  NoArgumentFn canUnloadNow_ = nullptr;
  NoArgumentFn registerServer_ = nullptr;
  HostIOManager ioManager_;
  std::wstring error_;
};

// A movie opened through a file-type class, with its streams.
class HostMovie {
 public:
  HostMovie() = default;
  ~HostMovie();
  HostMovie(const HostMovie&) = delete;
  HostMovie& operator=(const HostMovie&) = delete;

  // Opens the file (flag bit 0) and its video stream, and the audio stream
  // when there is one.
  HRESULT Open(ISfReadFileClass* fileClass, const std::wstring& path);
  void Close();

  ISfReadFile* File() const { return file_; }
  ISfReadVideoStream* Video() const { return video_; }
  ISfReadAudioStream* Audio() const { return audio_; }
  LONG StreamCount() const { return streamCount_; }
  const SfStreamFormat& VideoFormat() const { return formats_[0]; }
  const SfStreamFormat& AudioFormat() const { return formats_[1]; }

  // Fetches one frame at a preview scale into the token's buffer.
  HRESULT GetFrame(LONGLONG frame, double scale, HostMemoryToken* token, SfFrameInfo* info, DWORD* bytes);
  HRESULT ReadAudio(LONGLONG start, LONG frames, HostMemoryToken* token, LONG* got);

 private:
  ISfReadFile* file_ = nullptr;
  ISfReadVideoStream* video_ = nullptr;
  ISfReadAudioStream* audio_ = nullptr;
  LONG streamCount_ = 0;
  SfStreamFormat formats_[2] = {};
};

// Converts a 24-bit B, G, R frame in host layout to top-down R, G, B rows.
std::vector<uint8_t> FrameToRgb(const uint8_t* frame, int width, int height, bool bottomUp);

// PSNR in dB of two 24-bit RGB frames of one geometry, rows padded to 4 bytes
// (99 when they are equal).
double RgbPsnr(const uint8_t* a, const uint8_t* b, int width, int height);

// A Real-Time file as an onlooker sees it: its length and its commit byte
// (byte 2), read with every sharing; -1 for what cannot be read.
struct RealTimeFileState {
  LONGLONG bytes = -1;
  int commit = -1;
};
RealTimeFileState LookAtRealTimeFile(const std::wstring& path);
