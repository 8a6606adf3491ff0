// An MXF OP-Atom file read up to its first essence element: the header
// values playback needs and the file left open on the essence. The byte
// level is MxfHeaders; this class adds the files, the audio slots and the log.
#pragma once

#include <windows.h>

#include <cstdint>

#include "MxfHeaders.h"
#include "QelFile.h"
#include "QelMap.h"
#include "QelString.h"
#include "Slate.h"

// Clip data of P2 cameras; nothing in this system fills it.
class CMxfClip {
 public:
  CMxfClip() = default;
  virtual ~CMxfClip();
  CMxfClip(const CMxfClip&) = delete;
  CMxfClip& operator=(const CMxfClip&) = delete;

 private:
  QelMap map_;
  QelString text_;
  void* element_ = nullptr;  // an XML element; always empty here
  int value_ = 0;
};

class CMxfFile {
 public:
  explicit CMxfFile(const TCHAR* path = nullptr);
  virtual ~CMxfFile();
  CMxfFile(const CMxfFile&) = delete;
  CMxfFile& operator=(const CMxfFile&) = delete;

  // ReadHeaders(path, QelFileRead) succeeded.
  virtual bool Open(const TCHAR* path);

  // MxfNoEssence (0), MxfVideo (1, also for an unfinished file) or MxfAudio
  // (2). A null path keeps the stored one; flags are QelFile open flags.
  int ReadHeaders(const TCHAR* path, int flags);
  bool readKey();
  int64_t readLength();
  void Close();
  void CloseAudioFiles();

  uint64_t GetDuration() const { return values_.videoDuration; }
  int GetFirstFrameBytes() const { return values_.firstFrameBytes; }
  int GetFrameBytes() const { return values_.laterFrameBytes; }
  int GetFormatIndex() const { return values_.formatIndex; }
  float GetFrameRate() const { return values_.videoEditRate; }
  void SetCodedWidth(int formatIndex);

  // The completeness flag: the file's first key carries its commit byte.
  bool IsComplete() const { return values_.complete; }
  // Where the video essence starts in this file. The Real-Time files put it
  // at 32,768, but frames must be read from here for any other writer's file.
  int64_t GetVideoEssencePosition() const { return values_.videoEssencePosition; }
  // Frame n's offset in this file and its size; false past the end or the essence.
  bool GetFramePlace(uint64_t frame, int64_t& offset, int& size) const {
    return MxfFramePlace(values_, frame, offset, size);
  }
  const MxfHeaderValues& Values() const { return values_; }
  const TCHAR* GetPath() const { return path_.Text(); }
  QelFile& VideoFile() { return videoFile_; }
  int AudioFileCount() const { return audioCount_; }
  QelFile& AudioFile(int slot) { return m_fd_audio[slot]; }

 protected:
  QelString path_;
  QelFile videoFile_;
  QelFile m_fd_audio[MxfAudioFileSlots];
  int audioCount_ = 0;
  uint8_t lastKey_[MxfKeyBytes] = {};
  MxfHeaderValues values_;
  Slate slates_[5];
  CMxfClip clip_;
};
