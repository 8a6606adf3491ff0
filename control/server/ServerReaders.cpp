// The movie reader behind each server: QuickTime in this program, sharing
// the one decode cache of the plain readers.
#include "OrvaQT.h"
#include "OrvaServerHost.h"

QTBase* MakeServerReader() { return new OrvaQT(); }
