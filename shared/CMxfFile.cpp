/*
 * Opens an MXF file, runs a header walk over it and decides from the outcome where the open file
 * ends up. A video file stays in videoFile_, an audio file goes to the next slot of m_fd_audio,
 * and an unfinished or essence-less one is closed. Each walk is a short-lived object over the
 * shared values_, so reading audio files after the video adds to what the video headers gave. The
 * audio slots fill up until Close or CloseAudioFiles resets the count.
 */
#include "CMxfFile.h"

#include <cstdint>
#include <cstring>

#include "FormatTables.h"
#include "QelLog.h"

namespace {
// The walk reads through a QelFile.
class QelFileSource : public MxfByteSource {
 public:
  explicit QelFileSource(QelFile& file) : file_(file) {}
  size_t Read(void* buffer, size_t count) override {
    // Starts at 0 so that a read that stores no count passes for no bytes; the walk treats a short
    // count as the end of the data.
    DWORD got = 0;
    file_.Read(buffer, static_cast<DWORD>(count), &got);
    return got;
  }
  int64_t Tell() override { return file_.Tell(); }
  bool SeekTo(int64_t position) override { return file_.Seek(position, FILE_BEGIN) == position; }

 private:
  QelFile& file_;
};
}  // namespace

CMxfClip::~CMxfClip() { element_ = nullptr; }

CMxfFile::CMxfFile(const TCHAR* path) {
  if (path && *path) path_ = path;
}

CMxfFile::~CMxfFile() = default;

// Also true for an unfinished file, which ReadHeaders has already closed again; IsComplete tells
// the two apart.
bool CMxfFile::Open(const TCHAR* path) { return ReadHeaders(path, QelFileRead) != MxfNoEssence; }

bool CMxfFile::readKey() {
  QelFileSource source(videoFile_);
  MxfHeaderWalk walk(source, values_);
  const bool ok = walk.ReadKey();
  // The walk and its key buffer end with this call, so the key is copied out.
  std::memcpy(lastKey_, walk.LastKey(), MxfKeyBytes);
  if (walk.SawInvalidKey()) LogPrintf(LogType::Error, _T("CMxfFile::readKey"), _T("Invalid KLV key found "));
  return ok;
}

int64_t CMxfFile::readLength() {
  QelFileSource source(videoFile_);
  return MxfHeaderWalk(source, values_).ReadLength();
}

int CMxfFile::ReadHeaders(const TCHAR* path, int flags) {
  if (path && *path) path_ = path;
  if (!videoFile_.Open(path_.Text(), flags)) {
    LogPrintf(LogType::Error, _T("MxfFile::ReadHeaders"), _T("Unable to open %s (%ul,%d)"), path_.Text(),
              static_cast<unsigned>(GetLastError()), 0);
    return MxfNoEssence;
  }
  QelFileSource source(videoFile_);
  MxfHeaderWalk walk(source, values_);
  const MxfWalkOutcome outcome = walk.Run();
  std::memcpy(lastKey_, walk.LastKey(), MxfKeyBytes);
  if (outcome.invalidKey) LogPrintf(LogType::Error, _T("CMxfFile::readKey"), _T("Invalid KLV key found "));

  if (outcome.unfinished || outcome.result == MxfNoEssence) {
    videoFile_.Close();
    return outcome.result;
  }
  if (outcome.result == MxfAudio) {
    // Four slots and no more: a fifth audio file is refused, not overwritten.
    if (audioCount_ >= MxfAudioFileSlots) {
      LogPrintf(LogType::Error, _T("MxfFile::ReadHeaders"), _T("No free audio file slot for %s"), path_.Text());
      videoFile_.Close();
      return MxfNoEssence;
    }
    // audioCount_ is both the number of filled slots and the next free index: with two files held,
    // the third goes to slot 2.
    m_fd_audio[audioCount_++].TakeOver(videoFile_);
  }
  return outcome.result;
}

void CMxfFile::Close() {
  videoFile_.Close();
  CloseAudioFiles();
}

void CMxfFile::CloseAudioFiles() {
  LogPrintf(LogType::CallEnter, _T("CMxfFile::CloseAudioFiles"), _T("m_fd_audio[0]=%d"),
            static_cast<int>(reinterpret_cast<intptr_t>(m_fd_audio[0].GetHandle())));
  for (QelFile& file : m_fd_audio) file.Close();
  audioCount_ = 0;
}

void CMxfFile::SetCodedWidth(int formatIndex) {
  // An index outside the table gives width 0 instead of a read past its end.
  values_.codedWidth =
      formatIndex >= 0 && formatIndex < FormatIndexCount ? ProxyFormats.CodedWidth[formatIndex] : 0;
}
