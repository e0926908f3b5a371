/*
 * Implements a chained hash table that owns its keys and retains its values. A lookup spreads the
 * key's hash, masks it to a bucket and walks that chain; an insertion grows the table first if it
 * has reached its threshold, then links the new entry at the chain's head. Entries live in chunks
 * that are freed only with the table, and removed ones are recycled through a free list.
 */
#include "kadrel/impl/HashMap.h"

#include <cstdlib>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::impl {

// Mixes high bits into the low ones, because the mask keeps only those. The steps wrap modulo
// 2^32: hash 0 becomes 0xFF83EF00, whose low three bits select bucket 0 of 8.
uint32_t HashMap::Spread(uint32_t hash) {
  uint32_t h = hash;
  h += ~(h << 9);
  h ^= h >> 14;
  h += h << 4;
  h ^= h >> 10;
  return h;
}

int32_t HashMap::BucketCountFor(int32_t expected) {
  // Rounding down still leaves room for the expected pairs: 6 gives 8 buckets with threshold 6,
  // while 7 gives 9, hence 16 buckets with threshold 12.
  const auto wanted = static_cast<int64_t>(static_cast<double>(expected) / 0.75);
  int64_t buckets = 8;
  while (buckets < wanted) buckets *= 2;
  return static_cast<int32_t>(buckets);
}

HashMap::HashMap(int32_t expected) : m_buckets(m_inlineBuckets) {
  const int32_t buckets = BucketCountFor(expected);
  if (buckets > kInlineBuckets) m_buckets = NewBuckets(buckets);
  m_bucketCount = buckets;
  m_mask = buckets - 1;
  m_threshold = static_cast<int32_t>(buckets * 0.75);
}

HashMap::~HashMap() {
  Clear();
  if (m_buckets != m_inlineBuckets) std::free(m_buckets);
  while (m_chunks != nullptr) {
    Chunk* next = m_chunks->next;
    std::free(m_chunks);
    m_chunks = next;
  }
}

HashMap::Entry** HashMap::NewBuckets(int32_t count) {
  return static_cast<Entry**>(base::CheckedCalloc(static_cast<size_t>(count) * sizeof(Entry*)));
}

HashMap::Entry* HashMap::NewEntry() {
  if (m_freeEntries != nullptr) {
    Entry* entry = m_freeEntries;
    m_freeEntries = entry->next;
    return entry;
  }
  if (m_chunks == nullptr || m_chunks->used == m_chunks->capacity) {
    // Sized for the pairs the table can take before it next grows, within bounds.
    int32_t capacity = m_chunks == nullptr ? m_threshold : m_chunks->capacity * 2;
    // A first chunk made for 8 buckets holds 6 entries; later ones double to 12, 24 and so on up
    // to this cap.
    if (capacity > 256) capacity = 256;
    auto* chunk =
        static_cast<Chunk*>(base::CheckedCalloc(sizeof(Chunk) + static_cast<size_t>(capacity) * sizeof(Entry)));
    chunk->next = m_chunks;
    chunk->capacity = capacity;
    chunk->used = 0;
    m_chunks = chunk;
  }
  return &m_chunks->Entries()[m_chunks->used++];
}

void HashMap::FreeEntry(Entry* entry) {
  entry->next = m_freeEntries;
  m_freeEntries = entry;
}

HashMap::Entry* HashMap::Find(const IZKType* key) const {
  if (key == nullptr) base::ThrowNullPtr();
  for (Entry* entry = m_buckets[IndexOf(key->Hash())]; entry != nullptr; entry = entry->next) {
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
  // The new value is retained before the old one is released, so storing the same object again
  // cannot destroy it in between. The stored key stays as it was.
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
  // link addresses whichever pointer leads to the entry, the bucket head or the previous entry's
  // next, so unlinking needs no special case for the head.
  Entry** link = &m_buckets[IndexOf(key->Hash())];
  for (Entry* entry = *link; entry != nullptr; link = &entry->next, entry = entry->next) {
    if (key->Equals(entry->key)) {
      *link = entry->next;
      --m_count;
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
  for (int32_t bucket = 0; bucket < m_bucketCount; ++bucket) {
    Entry* entry = m_buckets[bucket];
    m_buckets[bucket] = nullptr;
    while (entry != nullptr) {
      // Read before FreeEntry, which overwrites next to link the free list.
      Entry* next = entry->next;
      IZKType* key = entry->key;
      IZKType* value = entry->value;
      FreeEntry(entry);
      IZKType::Release(key);
      IZKType::Release(value);
      entry = next;
    }
  }
  m_count = 0;
}

void HashMap::Insert(IZKType* key, IZKType* value) {
  // Growth comes before the bucket is chosen, because it changes the mask. With 8 buckets the
  // threshold is 6, so the seventh pair triggers it.
  if (m_count >= m_threshold) Grow();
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
  Entry*& head = m_buckets[IndexOf(stored->Hash())];
  entry->next = head;
  head = entry;
  ++m_count;
}

void HashMap::Grow() {
  // Allocated before anything moves, so a failed allocation leaves the table as it was.
  const int32_t buckets = m_bucketCount * 2;
  Entry** grown = NewBuckets(buckets);
  const auto mask = static_cast<uint32_t>(buckets - 1);
  for (int32_t bucket = 0; bucket < m_bucketCount; ++bucket) {
    Entry* entry = m_buckets[bucket];
    while (entry != nullptr) {
      Entry* next = entry->next;
      Entry*& target = grown[Spread(entry->key->Hash()) & mask];
      // Pushing at the head reverses the relative order of entries that stay together in a chain.
      // Entries are relinked, not copied, so no reference counts change.
      entry->next = target;
      target = entry;
      entry = next;
    }
  }
  if (m_buckets != m_inlineBuckets) std::free(m_buckets);
  m_buckets = grown;
  m_bucketCount = buckets;
  m_mask = buckets - 1;
  m_threshold = static_cast<int32_t>(static_cast<double>(buckets) * 0.75);
}

HashMap::Entry* HashMap::FirstFrom(int32_t& bucket) const {
  for (; bucket < m_bucketCount; ++bucket) {
    if (m_buckets[bucket] != nullptr) return m_buckets[bucket];
  }
  return nullptr;
}

// m_bucket must be initialised before m_current, since FirstFrom reads and advances it; the
// declaration order of the members ensures this.
HashMap::EntryIter::EntryIter(const HashMap* map) : m_map(map), m_bucket(0), m_current(map->FirstFrom(m_bucket)) {}

bool HashMap::EntryIter::HasNext() { return m_current != nullptr; }

void HashMap::EntryIter::Next(data::IZKMap::Pair* pair) {
  if (m_current == nullptr) base::ThrowIllegalState("Iterator at end");
  // The pair receives the table's own pointers without a Retain, so a caller that needs them
  // beyond the table's hold must retain them.
  pair->key = m_current->key;
  pair->value = m_current->value;
  m_current = m_current->next;
  if (m_current == nullptr) {
    ++m_bucket;
    m_current = m_map->FirstFrom(m_bucket);
  }
}

}  // namespace kadrel::impl
