// The movie readers a COrvaFile of this program gets: QuickTime, with a
// decode cache of its own for the Real-Time maker.
#include "COrvaFile.h"
#include "OrvaQT.h"

QTBase* MakeMovieReader(bool useClient, bool proxyCreation) {
  if (useClient) return nullptr;  // the client lives in the plug-in
  if (proxyCreation) return new OrvaQTProxyCreation();
  return new OrvaQT();
}
