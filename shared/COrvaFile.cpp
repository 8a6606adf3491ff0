/*
 * Forwards each request to the reader that the factory made, keeping the path and the byte count
 * of the last frame. Without a factory, or when it returns null, reader_ stays null: opening then
 * fails and the getters give zero. ReadHeaders belongs before GetFrame, because a frame is
 * requested with the width and height held in the reader's HeaderInfo.
 */
#include "COrvaFile.h"

#include "RegistryValues.h"

COrvaFile::COrvaFile(MovieReaderFactory factory, const TCHAR* path, bool useClient, bool proxyCreation) {
  if (path) path_ = path;
  if (factory) reader_ = factory(useClient, proxyCreation);
}

COrvaFile::~COrvaFile() { delete reader_; }

int COrvaFile::ReadHeaders(const TCHAR* path) {
  // A null path opens the one stored earlier.
  if (path) path_ = path;
  if (!reader_) return 0;
  return reader_->ReadHeaders(path_.Text());
}

bool COrvaFile::Open(const TCHAR* path) { return ReadHeaders(path) != 0; }

bool COrvaFile::GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth, int convHeight) {
  int markMode = ReadRegistryInt(_T("YuvMarkMode"), OrvaSettingsKey);
  if (!reader_) return false;
  const QTHeaderInfo& header = reader_->HeaderInfo();
  return reader_->GetFrame(buffer, frameNumber, pixelType, convWidth, convHeight, header.width, header.height,
                           &lastFrameBytes_, markMode) != 0;
}

int64_t COrvaFile::GetFrameCount() const { return reader_ ? reader_->HeaderInfo().frameCount : 0; }
int COrvaFile::GetWidth() const { return reader_ ? reader_->HeaderInfo().width : 0; }
int COrvaFile::GetHeight() const { return reader_ ? reader_->HeaderInfo().height : 0; }
float COrvaFile::GetFrameRate() const { return reader_ ? reader_->HeaderInfo().frameRate : 0.0f; }
