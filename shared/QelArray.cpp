/*
 * Holds object pointers in the order added.
 */
#include "QelArray.h"

void QelArray::Add(QelObj* object) {
  if (object) elements_.push_back(object);
}

QelObj* QelArray::FindById(int key) const {
  for (QelObj* object : elements_) {
    // With duplicate ids the earliest added wins; Add drops nulls, which this call relies on.
    if (object->GetId() == key) return object;
  }
  return nullptr;
}

QelObj* QelArray::GetAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return elements_[index];
}
