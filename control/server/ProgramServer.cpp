// The program's own server: its block mapping and the holder's start.
#include "OrvaServerHost.h"
#include "ProgramServer.h"
#include "QelLog.h"

int MapServerBlock(const char* name) { return ProgramServerBlock().Map(name); }
void UnmapServerBlock() { ProgramServerBlock().Unmap(); }
ServerBlock* GetServerBlock() { return ProgramServerBlock().Block(); }

int GetBlockServerId() {
  ServerBlock* block = GetServerBlock();
  return block ? block->serverId : 0;
}

void SetBlockServerId(int id) {
  if (ServerBlock* block = GetServerBlock()) block->serverId = id;
}

int GetBlockState() {
  ServerBlock* block = GetServerBlock();
  return block ? LoadBlockState(block) : OQTSM_NONE;
}

unsigned char* GetBlockPayload() {
  ServerBlock* block = GetServerBlock();
  return block ? block->payload.bytes : nullptr;
}

bool InitOrvaServer() {
  if (!MapServerBlock(ServerBlockName)) {
    MessageBoxA(nullptr, "Failed to initialize Orva Server", "Orva Server", MB_OK);
    return false;
  }
  StoreBlockState(GetServerBlock(), OQTSM_NONE);
  return true;
}

void OrvaServerHost::Start() {
  if (!InitOrvaServer()) return;
  block_ = GetServerBlock();
  // Without the events the waits poll, as an older plug-in's do.
  OwnerOnlySecurity security;
  if (!OpenServerWake(security.Attributes()))
    LogPrintf(LogType::Warning, "OrvaServerHost::Start", "no wake-up events (%lu): polling", GetLastError());
  // Held for the program's life: the plug-in's request numbers stay apart
  // while this program may still answer one of them.
  static HANDLE requestCounter = OpenRequestCounter(security.Attributes());
  (void)requestCounter;
}
