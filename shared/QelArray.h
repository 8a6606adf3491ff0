// The object base of the in-house dialogs, tabs and servers, and the array
// of object pointers that finds them by id.
#pragma once

#include <deque>

class QelObj {
 public:
  QelObj() = default;
  virtual ~QelObj() = default;
  virtual bool Check(void* argument) { return false; }

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }

 protected:
  int id_ = 0;
};

// Holds pointers in insertion order; never deletes the objects.
class QelArray {
 public:
  QelArray() = default;
  virtual ~QelArray() = default;

  int GetCount() const { return static_cast<int>(elements_.size()); }
  void RemoveAll() { elements_.clear(); }
  // A null object is ignored.
  void Add(QelObj* object);
  // The first element added with that id; null when none.
  QelObj* FindById(int key) const;
  // Null when index is outside 0..count-1.
  QelObj* GetAt(int index) const;

 private:
  std::deque<QelObj*> elements_;
};
