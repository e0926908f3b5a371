#include "kadrel/impl/HashMap.h"

#include <cstdlib>

#include "kadrel/base/CheckedAlloc.h"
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

HashMap::HashMap(int32_t expected) : buckets_(inlineBuckets_) {
  const int32_t buckets = BucketCountFor(expected);
  if (buckets > kInlineBuckets) buckets_ = NewBuckets(buckets);
  bucketCount_ = buckets;
  mask_ = buckets - 1;
  threshold_ = static_cast<int32_t>(buckets * 0.75);
}

HashMap::~HashMap() {
  Clear();
  if (buckets_ != inlineBuckets_) std::free(buckets_);
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
}

HashMap::Entry** HashMap::NewBuckets(int32_t count) {
  return static_cast<Entry**>(base::CheckedCalloc(static_cast<size_t>(count) * sizeof(Entry*)));
}

HashMap::Entry* HashMap::NewEntry() {
  if (freeEntries_ != nullptr) {
    Entry* entry = freeEntries_;
    freeEntries_ = entry->next;
    return entry;
  }
  if (chunks_ == nullptr || chunks_->used == chunks_->capacity) {
    // Sized for the pairs the table can take before it next grows, within bounds.
    int32_t capacity = chunks_ == nullptr ? threshold_ : chunks_->capacity * 2;
    if (capacity > 256) capacity = 256;
    auto* chunk =
        static_cast<Chunk*>(base::CheckedCalloc(sizeof(Chunk) + static_cast<size_t>(capacity) * sizeof(Entry)));
    chunk->next = chunks_;
    chunk->capacity = capacity;
    chunk->used = 0;
    chunks_ = chunk;
  }
  return &chunks_->Entries()[chunks_->used++];
}

void HashMap::FreeEntry(Entry* entry) {
  entry->next = freeEntries_;
  freeEntries_ = entry;
}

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

void HashMap::AddAbsent(IZKType* key, IZKType* value) {
  if (key == nullptr) base::ThrowNullPtr();
  Insert(key, value);
}

bool HashMap::Remove(const IZKType* key) {
  if (key == nullptr) base::ThrowNullPtr();
  Entry** link = &buckets_[IndexOf(key->Hash())];
  for (Entry* entry = *link; entry != nullptr; link = &entry->next, entry = entry->next) {
    if (key->Equals(entry->key)) {
      *link = entry->next;
      --count_;
      IZKType* removedKey = entry->key;
      IZKType* removedValue = entry->value;
      FreeEntry(entry);
      IZKType::Release(removedKey);
      IZKType::Release(removedValue);
      return true;
    }
  }
  return false;
}

void HashMap::Clear() {
  for (int32_t bucket = 0; bucket < bucketCount_; ++bucket) {
    Entry* entry = buckets_[bucket];
    buckets_[bucket] = nullptr;
    while (entry != nullptr) {
      Entry* next = entry->next;
      IZKType* key = entry->key;
      IZKType* value = entry->value;
      FreeEntry(entry);
      IZKType::Release(key);
      IZKType::Release(value);
      entry = next;
    }
  }
  count_ = 0;
}

void HashMap::Insert(IZKType* key, IZKType* value) {
  if (count_ >= threshold_) Grow();
  IZKType* stored = CopyForStorage(key);
  Entry* entry = nullptr;
  try {
    entry = NewEntry();
  } catch (...) {
    IZKType::Release(stored);
    throw;
  }
  entry->key = stored;
  entry->value = IZKType::Retain(value);
  Entry*& head = buckets_[IndexOf(stored->Hash())];
  entry->next = head;
  head = entry;
  ++count_;
}

void HashMap::Grow() {
  // Allocated before anything moves, so a failed allocation leaves the table as it was.
  const int32_t buckets = bucketCount_ * 2;
  Entry** grown = NewBuckets(buckets);
  const auto mask = static_cast<uint32_t>(buckets - 1);
  for (int32_t bucket = 0; bucket < bucketCount_; ++bucket) {
    Entry* entry = buckets_[bucket];
    while (entry != nullptr) {
      Entry* next = entry->next;
      Entry*& target = grown[Spread(entry->key->Hash()) & mask];
      entry->next = target;
      target = entry;
      entry = next;
    }
  }
  if (buckets_ != inlineBuckets_) std::free(buckets_);
  buckets_ = grown;
  bucketCount_ = buckets;
  mask_ = buckets - 1;
  threshold_ = static_cast<int32_t>(static_cast<double>(buckets) * 0.75);
}

HashMap::Entry* HashMap::FirstFrom(int32_t& bucket) const {
  for (; bucket < bucketCount_; ++bucket) {
    if (buckets_[bucket] != nullptr) return buckets_[bucket];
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
