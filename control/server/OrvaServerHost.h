// The movie-decoding server: the id-to-server list and the holder that maps
// the block and serves each request the main window hands it.
#pragma once

#include <windows.h>

#include <functional>

#include "Associative_List.h"
#include "OrvaQTServer.h"
#include "ServerBlock.h"

// Server id to server, in order of creation; owns the servers.
class OrvaQTServerList {
 public:
  OrvaQTServerList() = default;
  ~OrvaQTServerList() { RemoveAll(); }
  OrvaQTServerList(const OrvaQTServerList&) = delete;
  OrvaQTServerList& operator=(const OrvaQTServerList&) = delete;

  void Add(OrvaQTServer* server) { list_.Add(server->GetId(), server); }
  OrvaQTServer* Find(int id);
  // Unlists and destroys the server with that id; false when none.
  bool Remove(int id);
  void RemoveAll();
  int Count() const { return list_.GetCount(); }

 private:
  Associative_List<int, OrvaQTServer*> list_;
};

// Makes the movie reader of a new server (QuickTime in the program).
using ServerReaderFactory = std::function<QTBase*()>;

class OrvaServerHost {
 public:
  explicit OrvaServerHost(OrvaQTServerList* list);
  ~OrvaServerHost() = default;
  OrvaServerHost(const OrvaServerHost&) = delete;
  OrvaServerHost& operator=(const OrvaServerHost&) = delete;

  // Maps the program's block ("Failed to initialize Orva Server" when it cannot).
  void Start();
  // Closes the movies of the servers still listed, while the decode lock
  // they take is alive for sure: static objects of other files may end first.
  void Stop() { list_->RemoveAll(); }
  // Serves the request the block holds; wParam and lParam are not trusted.
  // One request at a time: one that arrives while another is served (from a
  // message box's loop) is served when that one is done.
  void Dispatch(WPARAM serverId, LPARAM code);

  // Serves this block instead of the program's mapping.
  void Attach(ServerBlock* block) { block_ = block; }
  ServerBlock* Block() const { return block_; }
  void SetReaderFactory(ServerReaderFactory factory) { factory_ = std::move(factory); }
  OrvaQTServerList& Servers() { return *list_; }

 private:
  void Serve();
  // The listed server of the request's id, told the request's number.
  OrvaQTServer* Listed();
  void OnReadHeadersEvent();
  void OnCloseEvent();
  void OnGetFrameEvent();
  void OnGetAudioTracksEvent();
  void OnSetAudioTrackPointersEvent();

  OrvaQTServerList* list_;
  ServerBlock* block_ = nullptr;
  ServerReaderFactory factory_;
  bool serving_ = false;
  bool deferred_ = false;
  // The request being served, as read once the server held the block.
  int32_t sequence_ = 0;
  int32_t requestId_ = 0;
};

// Maps the program's block and sets it idle; shows the box on failure.
bool InitOrvaServer();

// The program's server holder and list (static objects of start-up).
OrvaServerHost& ProgramServerHost();
