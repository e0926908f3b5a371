#include "kadrel/impl/HashMap.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::impl {

uint32_t HashMap::Spread(uint32_t hash) {
  uint32_t h = hash;
  h += ~(h << 9);
  h ^= h >> 14;
  h += h << 4;
  h ^= h >> 10;
  return h;
}

int32_t HashMap::BucketCountFor(int32_t expected) {
  const auto wanted = static_cast<int64_t>(static_cast<double>(expected) / 0.75);
  int64_t buckets = 8;
  while (buckets < wanted) buckets *= 2;
  return static_cast<int32_t>(buckets);
}

HashMap::HashMap(int32_t expected) {
  const int32_t buckets = BucketCountFor(expected);
  buckets_.assign(static_cast<size_t>(buckets), nullptr);
  mask_ = buckets - 1;
  threshold_ = static_cast<int32_t>(buckets * 0.75);
}

HashMap::~HashMap() { Clear(); }

HashMap::Entry* HashMap::Find(const IZKType* key) const {
  if (key == nullptr) base::ThrowNullPtr();
  for (Entry* entry = buckets_[IndexOf(key->Hash())]; entry != nullptr; entry = entry->next) {
    if (key->Equals(entry->key)) return entry;
  }
  return nullptr;
}

IZKType* HashMap::Get(const IZKType* key) const {
  Entry* entry = Find(key);
  return entry != nullptr ? entry->value : nullptr;
}

bool HashMap::AddIfAbsent(IZKType* key, IZKType* value) {
  if (Find(key) != nullptr) return false;
  Insert(key, value);
  return true;
}

bool HashMap::ReplaceIfPresent(IZKType* key, IZKType* value) {
  Entry* entry = Find(key);
  if (entry == nullptr) return false;
  IZKType* old = entry->value;
  entry->value = IZKType::Retain(value);
  IZKType::Release(old);
  return true;
}

void HashMap::Put(IZKType* key, IZKType* value) {
  if (!ReplaceIfPresent(key, value)) Insert(key, value);
}

bool HashMap::Remove(const IZKType* key) {
  if (key == nullptr) base::ThrowNullPtr();
  Entry** link = &buckets_[IndexOf(key->Hash())];
  for (Entry* entry = *link; entry != nullptr; link = &entry->next, entry = entry->next) {
    if (key->Equals(entry->key)) {
      *link = entry->next;
      --count_;
      IZKType::Release(entry->key);
      IZKType::Release(entry->value);
      delete entry;
      return true;
    }
  }
  return false;
}

void HashMap::Clear() {
  for (Entry*& head : buckets_) {
    Entry* entry = head;
    head = nullptr;
    while (entry != nullptr) {
      Entry* next = entry->next;
      IZKType::Release(entry->key);
      IZKType::Release(entry->value);
      delete entry;
      entry = next;
    }
  }
  count_ = 0;
}

void HashMap::Insert(IZKType* key, IZKType* value) {
  if (count_ >= threshold_) Grow();
  auto* entry = new Entry{nullptr, nullptr, nullptr};
  try {
    entry->key = CopyForStorage(key);
  } catch (...) {
    delete entry;
    throw;
  }
  entry->value = IZKType::Retain(value);
  Entry*& head = buckets_[IndexOf(entry->key->Hash())];
  entry->next = head;
  head = entry;
  ++count_;
}

void HashMap::Grow() {
  // Allocated before anything moves, so a failed allocation leaves the table as it was.
  std::vector<Entry*> grown(buckets_.size() * 2, nullptr);
  const auto mask = static_cast<int32_t>(grown.size() - 1);
  for (Entry* head : buckets_) {
    Entry* entry = head;
    while (entry != nullptr) {
      Entry* next = entry->next;
      Entry*& target = grown[Spread(entry->key->Hash()) & static_cast<uint32_t>(mask)];
      entry->next = target;
      target = entry;
      entry = next;
    }
  }
  buckets_.swap(grown);
  mask_ = mask;
  threshold_ = static_cast<int32_t>(static_cast<double>(buckets_.size()) * 0.75);
}

HashMap::Entry* HashMap::FirstFrom(int32_t& bucket) const {
  const auto buckets = static_cast<int32_t>(buckets_.size());
  for (; bucket < buckets; ++bucket) {
    if (buckets_[static_cast<size_t>(bucket)] != nullptr) return buckets_[static_cast<size_t>(bucket)];
  }
  return nullptr;
}

HashMap::EntryIter::EntryIter(const HashMap* map) : map_(map), bucket_(0), current_(map->FirstFrom(bucket_)) {}

bool HashMap::EntryIter::HasNext() { return current_ != nullptr; }

void HashMap::EntryIter::Next(data::IZKMap::Pair* pair) {
  if (current_ == nullptr) base::ThrowIllegalState("Iterator at end");
  pair->key = current_->key;
  pair->value = current_->value;
  current_ = current_->next;
  if (current_ == nullptr) {
    ++bucket_;
    current_ = map_->FirstFrom(bucket_);
  }
}

}  // namespace kadrel::impl
