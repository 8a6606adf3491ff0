/*
 * Turns each pair of texts into QelStrings and adds it to the list.
 */
#include "QelMap.h"

void QelMap::Set(const TCHAR* key, const TCHAR* value) {
  if (!key || !value) return;
  entries_.Add(QelString(key), QelString(value));
}
