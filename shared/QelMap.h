// A text-to-text map over the keyed list; the first entry of a key wins.
#pragma once

#include "Associative_List.h"
#include "QelString.h"

class QelMap {
 public:
  QelMap() = default;
  virtual ~QelMap() { RemoveAll(); }

  // Ignored when key or value is null; a key that exists gets a second entry.
  void Set(const TCHAR* key, const TCHAR* value);
  void RemoveAll() { entries_.RemoveAll(); }
  Associative_List<QelString, QelString>& Entries() { return entries_; }

 private:
  Associative_List<QelString, QelString> entries_;
};
