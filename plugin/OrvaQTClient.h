// The plug-in's movie reader: forwards every call to the control program's
// decoding server through the shared block and the "OrvaServerMsg" message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "QTBase.h"
#include "ServerBlock.h"

// One run of the control program: its main window and its process. A server
// id names a server of one run only; the next run hands out the same
// numbers again, to other movies.
struct ControlRun {
  HWND window = nullptr;
  DWORD process = 0;
  bool operator==(const ControlRun& other) const { return window == other.window && process == other.process; }
  bool operator!=(const ControlRun& other) const { return !(*this == other); }
};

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
  // postedTo (when given) gets the run of the control program it went to.
  bool SendEvent(int32_t serverId, int32_t code, int32_t expected, const void* request = nullptr,
                 size_t bytes = 0, ControlRun* postedTo = nullptr);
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
  // The control program's run as it stands now; finds its window again once
  // the kept one is gone. A null window when no control program runs.
  ControlRun CurrentRun();
  // Asks the server to open the movie at the code-page path (a new server
  // for id 0). When the reply came and was taken, the serving server and
  // its run become this client's, and the header and the server's result
  // are given back.
  bool OpenOnServer(const std::string& path, int32_t id, QTHeaderInfo* header, int32_t* result);
  // Forgets a server id of an earlier run of the control program and, when
  // reopen is set, opens the movie again on the current run (once a run).
  void FollowRestart(bool reopen);

  QTHeaderInfo header_ = {};
  wchar_t mappingName_[260] = {};
  int32_t serverId_ = 0;
  HWND window_ = nullptr;
  bool pathRefused_ = false;
  // The open movie's path as the server was given it; empty when none is open.
  std::string path_;
  // The run whose server serverId_ names, and the run the movie was last
  // opened again on.
  ControlRun run_;
  ControlRun reopenedOn_;
};

// Bytes the server replies with for a frame of this type and conversion
// size; 0 for an unknown type.
uint64_t ServerFrameBytes(int pixelType, int width, int height);
