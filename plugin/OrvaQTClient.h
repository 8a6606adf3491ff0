// The plug-in's movie reader: forwards every call to the control program's
// decoding server through the shared block and the "OrvaServerMsg" message.
#pragma once

#include <windows.h>

#include <cstdint>

#include "QTBase.h"
#include "ServerBlock.h"

class OrvaQTClient : public QTBase {
 public:
  OrvaQTClient();
  ~OrvaQTClient() override = default;
  OrvaQTClient(const OrvaQTClient&) = delete;
  OrvaQTClient& operator=(const OrvaQTClient&) = delete;

  void Close() override;
  int GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth, int convHeight,
               int srcWidth, int srcHeight, int* byteCount, int markMode) override;
  bool ReadAudioTracks(int sampleFrames, int channels, unsigned char* output, unsigned int* byteCount) override;
  int ReadHeaders(const TCHAR* path) override;
  bool SetAudioTrackPointers(long firstSampleFrame) override;
  const QTHeaderInfo& HeaderInfo() const override { return header_; }

  // The same, never writing more than capacity bytes into the destination:
  // a frame that would not fit (or that the block cannot carry) fails
  // without a request; audio is asked for in pieces that fit both.
  int GetFrameInto(unsigned char* buffer, uint64_t capacity, int frameNumber, int pixelType, int convWidth,
                   int convHeight, int srcWidth, int srcHeight, int* byteCount, int markMode);
  bool ReadAudioTracksInto(int sampleFrames, int channels, unsigned char* output, uint64_t capacity,
                           unsigned int* byteCount);

  // Writes the request (its fields from byte 16, its number and its code),
  // posts it and waits for its own reply; false when none came in time.
  bool SendEvent(int32_t serverId, int32_t code, int32_t expected, const void* request = nullptr,
                 size_t bytes = 0);
  void SetDataType(int32_t code);

  int32_t ServerId() const { return serverId_; }
  // The last ReadHeaders was refused, with its message, for a path that has
  // no form the control program could open.
  bool PathRefused() const { return pathRefused_; }
  bool HasBlock() const { return Block() != nullptr; }
  HWND Window() const { return window_; }
  const wchar_t* MappingName() const { return mappingName_; }

  // The process's view of the block; null when it could not be mapped.
  static ServerBlock* Block();

 private:
  // Sets the block idle, unless the server holds it.
  void ResetBlock();
  // Makes the block this client's to write a request into: waits while the
  // server holds it (false when it held it for the whole wait), turns down a
  // reply no request waits for, and takes an unanswered request away.
  bool TakeBlock();
  // Marks the reply taken (CONSUMED) and waits for the server to set the
  // block idle; false, with nothing written, when the server gave up on it.
  bool TakeReply(int32_t reply);

  QTHeaderInfo header_ = {};
  wchar_t mappingName_[260] = {};
  int32_t serverId_ = 0;
  HWND window_ = nullptr;
  bool pathRefused_ = false;
};

// Bytes the server replies with for a frame of this type and conversion
// size; 0 for an unknown type.
uint64_t ServerFrameBytes(int pixelType, int width, int height);
