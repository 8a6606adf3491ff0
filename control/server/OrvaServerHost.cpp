#include "OrvaServerHost.h"

#include <cstring>
#include <string>

#include "QelLog.h"

QTBase* MakeServerReader();

OrvaQTServer* OrvaQTServerList::Find(int id) {
  if (!list_.Find(id)) return nullptr;
  return list_.CurrentValue();
}

bool OrvaQTServerList::Remove(int id) {
  if (!list_.Find(id)) return false;
  OrvaQTServer* server = list_.CurrentValue();
  list_.RemoveCurrent();
  delete server;
  return true;
}

void OrvaQTServerList::RemoveAll() {
  if (list_.First()) {
    do {
      delete list_.CurrentValue();
    } while (list_.Next());
  }
  list_.RemoveAll();
}

OrvaServerHost::OrvaServerHost(OrvaQTServerList* list) : list_(list), factory_(MakeServerReader) {}

void OrvaServerHost::Dispatch(WPARAM, LPARAM) {
  if (!block_) return;
  // A message box of the reader runs a message loop inside a request, which
  // takes the next message; serving it there could close the very server
  // that is answering. It waits until the request in flight is done.
  if (serving_) {
    deferred_ = true;
    LogPrintf(LogType::Debug, "OrvaServerHost::Dispatch", "request deferred: another is being served");
    return;
  }
  serving_ = true;
  do {
    deferred_ = false;
    Serve();
  } while (deferred_);
  serving_ = false;
}

void OrvaServerHost::Serve() {
  const int32_t state = LoadBlockState(block_);
  // Idle, a reply still pending or a client's CONSUMED: a stale message.
  if (!IsRequestState(state)) return;
  // Taken out of the client's hands before any field is read: a client that
  // gave up on it writes its next request only once the block is let go, so
  // the number, the id and the fields read below belong to one request.
  if (!ExchangeBlockState(block_, state, ServerHoldsBlock)) return;
  sequence_ = LoadBlockSequence(block_);
  requestId_ = block_->serverId;
  switch (state) {
    case OQTSM_READ_HEADERS:
      OnReadHeadersEvent();
      break;
    case OQTSM_CLOSE:
      OnCloseEvent();
      break;
    case OQTSM_GETFRAME:
      OnGetFrameEvent();
      break;
    case OQTSM_GET_AUDIO_TRACKS:
      OnGetAudioTracksEvent();
      break;
    case OQTSM_SET_AUDIO_TRACK_POINTERS:
      OnSetAudioTrackPointersEvent();
      break;
  }
  // A request left unanswered (an unknown id, a movie that does not open)
  // goes back to the block as it was; the client's wait runs out.
  ExchangeBlockState(block_, ServerHoldsBlock, state);
}

void OrvaServerHost::OnReadHeadersEvent() {
  // The path must end within the block; otherwise the request fails as an
  // unreadable movie does: without a reply.
  if (!std::memchr(block_->payload.path, '\0', ServerBlockPayloadSize)) {
    LogPrintf(LogType::Error, "OrvaServerHost::OnReadHeadersEvent", "path without its end");
    return;
  }
  const int id = requestId_;
  OrvaQTServer* server;
  bool created = false;
  if (id == 0) {
    QTBase* reader = factory_ ? factory_() : nullptr;
    if (!reader) return;
    server = new OrvaQTServer(block_, reader);
    list_->Add(server);
    created = true;
  } else {
    server = list_->Find(id);
    if (!server) return;
  }
  // The reader gets its own copy: the reply overwrites the path in the block.
  // The copy is bounded too, as the client may change the block meanwhile.
  std::string path(block_->payload.path, strnlen(block_->payload.path, ServerBlockPayloadSize));
  server->SetSequence(sequence_);
  // A server made for a request whose reply no client took is known to no
  // client, as one whose movie did not open.
  const bool taken = server->ReadHeaders(path.c_str()) != 0 && server->ReplyTaken();
  if (created && !taken) list_->Remove(server->GetId());
}

void OrvaServerHost::OnCloseEvent() {
  OrvaQTServer* server = Listed();
  if (!server) return;
  server->Close();
  list_->Remove(requestId_);
}

OrvaQTServer* OrvaServerHost::Listed() {
  OrvaQTServer* server = list_->Find(requestId_);
  if (server) server->SetSequence(sequence_);
  return server;
}

void OrvaServerHost::OnGetFrameEvent() {
  if (OrvaQTServer* server = Listed()) server->GetFrame();
}

void OrvaServerHost::OnGetAudioTracksEvent() {
  if (OrvaQTServer* server = Listed()) server->ReadAudioTracks();
}

void OrvaServerHost::OnSetAudioTrackPointersEvent() {
  if (OrvaQTServer* server = Listed()) server->SetAudioTrackPointers();
}
