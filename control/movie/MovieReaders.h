// The movie readers of the control program, for the COrvaFile objects it
// makes: QuickTime, with a decode cache of its own for the Real-Time maker.
#pragma once

#include "QTBase.h"

// OrvaQTProxyCreation with proxyCreation, else OrvaQT; null for useClient:
// the decoding server's client lives in the plug-in.
QTBase* MakeQuickTimeReader(bool useClient, bool proxyCreation);
