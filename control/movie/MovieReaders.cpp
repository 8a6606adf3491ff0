/*
 * Chooses the reader to make; useClient wins over proxyCreation, and nothing here keeps the new
 * object.
 */
#include "MovieReaders.h"

#include "OrvaQT.h"

QTBase* MakeQuickTimeReader(bool useClient, bool proxyCreation) {
  if (useClient) return nullptr;
  if (proxyCreation) return new OrvaQTProxyCreation();
  return new OrvaQT();
}
