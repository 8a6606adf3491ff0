// Where a source movie's Real-Time file lies, and the bytes that tell a
// finished one from an unfinished one. The plug-in (16-bit text) and the
// control program (8-bit text) compute the location the same way.
#pragma once

#include <windows.h>

#include <cstdint>

#include "QelString.h"

// Byte 2 of a Real-Time file: 0 while unfinished, 0x2B once committed.
constexpr int64_t ProxyCommitOffset = 2;
constexpr uint8_t ProxyCommitByte = 0x2B;

// The 18 bytes the plug-in writes into a Real-Time file it has just created:
// a descriptor set's key with the commit byte 0, a BER length 1, a zero byte.
constexpr int ProxyPlaceholderSize = 18;
extern const uint8_t ProxyPlaceholder[ProxyPlaceholderSize];

// The Real-Time file of source: the name up to its first dot with ".mxf", in
// ProxyOutputFolder when that setting is set, else in "PROXY" beside the
// source when that folder exists, else in "ORVA" beside it. folderBeside,
// when given, receives the folder beside the source that was chosen (empty
// when ProxyOutputFolder decides): the plug-in creates it. Null, with path
// and folderBeside empty, when the location would be longer than
// ComposedPathMax (259) characters: such a source has no Real-Time file.
const TCHAR* ProxyFilePath(const TCHAR* source, QelString& path, QelString* folderBeside = nullptr);
