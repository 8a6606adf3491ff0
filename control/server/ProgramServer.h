// The control program's own view of the shared block: one mapping for the
// whole program, made at start-up by the server's holder.
#pragma once

#include "ServerMapping.h"

// The program's mapping (the static object of start-up).
ServerBlockMapping& ProgramServerBlock();

int MapServerBlock(const char* name);
void UnmapServerBlock();
ServerBlock* GetServerBlock();
int GetBlockServerId();
void SetBlockServerId(int id);
int GetBlockState();
unsigned char* GetBlockPayload();
