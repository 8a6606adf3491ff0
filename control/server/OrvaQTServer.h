// One movie served to one plug-in client: a movie reader with a server id,
// and the server's side of the block's handshake.
#pragma once

#include <memory>

#include "QTBase.h"
#include "QelArray.h"
#include "ServerBlock.h"
#include "ServerWake.h"

class OrvaQTServer : public QelObj {
 public:
  // Takes the next id of the process (1, 2, 3 ...) and owns the reader.
  OrvaQTServer(ServerBlock* block, QTBase* reader);
  ~OrvaQTServer() override;
  OrvaQTServer(const OrvaQTServer&) = delete;
  OrvaQTServer& operator=(const OrvaQTServer&) = delete;

  // The request handlers; the block holds the request and gets the reply.
  void Close();
  int ReadHeaders(const char* path);
  void GetFrame();
  void ReadAudioTracks();
  void SetAudioTrackPointers();

  // Waits while the block holds this reply, then sets NONE in place of the
  // client's CONSUMED or, when the wait runs out, of the reply; anything
  // else the client put there stays. True when the client took the reply.
  bool FinishReply(int reply);
  // Whether the client took the last READ_HEADERS reply.
  bool ReplyTaken() const { return replyTaken_; }
  // The client's number of the request being served, which every answer
  // carries back.
  void SetSequence(int32_t sequence) { sequence_ = sequence; }

  QTBase* Reader() const { return reader_.get(); }

 private:
  // Lets go of the block with the answer's state; false, with nothing
  // written, when a client wrote over the request meanwhile.
  bool Answer(int code);

  ServerBlock* block_;
  std::unique_ptr<QTBase> reader_;
  int32_t sequence_ = 0;
  bool replyTaken_ = false;
};

// How long a server waits for its client to take a reply (about 5 s);
// tests lengthen it to tell a wait that ends of itself from one that runs out.
void SetReplyWaitForTesting(ULONGLONG ms);

// The server side's wake-up events (null until opened: the waits then poll).
BlockWake& ServerWake();
// Makes or opens the pair with the block's access list; false, with the
// waits left to polling, when either cannot be had.
bool OpenServerWake(SECURITY_ATTRIBUTES* security, const wchar_t* serverName = ServerWakeName,
                    const wchar_t* clientName = ClientWakeName);

// Bytes a frame conversion writes for the request, or -1 when it cannot be
// served inside the block's pixel area (sizes negative, too large or not a
// size the conversions can keep within the frame).
long long FrameReplyBytes(const ServerFrameRequest& request);
// Bytes an audio reply takes, or -1 when it does not fit the block.
long long AudioReplyBytes(const ServerAudioRequest& request);
