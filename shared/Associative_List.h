// Small keyed collections: a doubly linked list of key/value nodes in
// insertion order with one built-in cursor, searched linearly.
#pragma once

// Thrown by the list's accessors.
enum AssociativeListException {
  NoCurrentEntry = 1,  // the list is empty
  KeyNotFound = 3,
};

template <typename K, typename V>
class Associative_List {
 public:
  using Exception = AssociativeListException;

  Associative_List() = default;
  Associative_List(const Associative_List& other) { CopyFrom(other); }
  Associative_List& operator=(const Associative_List& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }
  ~Associative_List() { RemoveAll(); }

  // Appends at the tail without looking for an equal key; the new node
  // becomes current.
  void Add(const K& key, const V& value) {
    Node* node = new Node{key, value, nullptr, nullptr};
    if (!first_) {
      first_ = node;
      index_ = 0;
    } else {
      while (Next()) {
      }
      node->previous = cursor_;
      cursor_->next = node;
      ++index_;
    }
    cursor_ = node;
    ++count_;
  }

  bool First() {
    if (!first_) return false;
    cursor_ = first_;
    index_ = 0;
    return true;
  }

  // False, cursor unchanged, on an empty list or at the last node.
  bool Next() {
    if (!cursor_ || !cursor_->next) return false;
    cursor_ = cursor_->next;
    ++index_;
    return true;
  }

  // Cursor on the first node with that key; on a miss the cursor goes back
  // to the first node.
  bool Find(const K& key) {
    cursor_ = first_;
    index_ = 0;
    while (cursor_) {
      if (cursor_->key == key) return true;
      cursor_ = cursor_->next;
      ++index_;
    }
    cursor_ = first_;
    index_ = 0;
    return false;
  }

  // The value of the first node with that key; throws KeyNotFound.
  V& Lookup(const K& key) {
    if (!Find(key)) throw KeyNotFound;
    return cursor_->value;
  }

  K& CurrentKey() { return Current()->key; }
  V& CurrentValue() { return Current()->value; }

  // Deletes the current node; the cursor moves to the next node, or to the
  // previous one when it was the last. False on an empty list.
  bool RemoveCurrent() {
    if (!cursor_) return false;
    Node* gone = cursor_;
    if (gone->previous) gone->previous->next = gone->next;
    if (gone->next) gone->next->previous = gone->previous;
    if (first_ == gone) first_ = gone->next;
    if (gone->next) {
      cursor_ = gone->next;
    } else {
      cursor_ = gone->previous;
      if (index_ > 0) --index_;
    }
    delete gone;
    --count_;
    return true;
  }

  void RemoveAll() {
    Node* node = first_;
    while (node) {
      Node* next = node->next;
      delete node;
      node = next;
    }
    first_ = cursor_ = nullptr;
    count_ = 0;
    index_ = 0;
  }

  int GetCount() const { return count_; }
  int GetIndex() const { return index_; }

 private:
  struct Node {
    K key;
    V value;
    Node* previous;
    Node* next;
  };

  Node* Current() const {
    if (!cursor_) throw NoCurrentEntry;
    return cursor_;
  }

  void CopyFrom(const Associative_List& other) {
    for (Node* node = other.first_; node; node = node->next) Add(node->key, node->value);
  }

  int marker_ = -1;  // kept from the original layout; nothing reads it
  int count_ = 0;
  Node* first_ = nullptr;
  Node* cursor_ = nullptr;
  int index_ = 0;
};
