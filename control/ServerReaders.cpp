// The movie reader behind each server: QuickTime in this program.
#include "OrvaServerHost.h"

#if __has_include("OrvaQT.h")
#include "OrvaQT.h"

QTBase* MakeServerReader() { return new OrvaQT(); }
#else
// Until the QuickTime reader is in, header requests go unanswered.
QTBase* MakeServerReader() { return nullptr; }
#endif
