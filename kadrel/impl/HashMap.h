// The chained hash table behind kadrel::data::Map and kadrel::data::MutableMap.
//
// Its bucket spreading, sizing and growth are part of the library's contract: other code
// visits maps in bucket order and writes them out in that order (JSON member order, the
// order of a folder scan), so none of the constants below may change.
//
// Not thread-safe; owners guard shared maps with their own monitor.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"
#include "kadrel/data/IZKMap.h"

namespace kadrel::impl {

class HashMap {
 public:
  struct Entry {
    Entry* next;
    IZKType* key;    // owned: the Clone of the given key, or the key retained
    IZKType* value;  // retained, may be null
  };

  // Sized for `expected` pairs without growth.
  explicit HashMap(int32_t expected);
  ~HashMap();
  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;

  int32_t Count() const { return m_count; }
  int32_t BucketCount() const { return m_bucketCount; }

  // The entry whose key equals `key` (the argument's Equals with the stored key), or null.
  Entry* Find(const IZKType* key) const;
  IZKType* Get(const IZKType* key) const;

  // Each returns whether the table changed. A null key throws ZKNullPtr before anything
  // changes.
  bool AddIfAbsent(IZKType* key, IZKType* value);
  bool ReplaceIfPresent(IZKType* key, IZKType* value);
  void Put(IZKType* key, IZKType* value);
  // Inserts a pair whose key the caller knows is absent, without walking the chain; the
  // table ends up as AddIfAbsent would leave it.
  void AddAbsent(IZKType* key, IZKType* value);
  bool Remove(const IZKType* key);
  // Removes every pair; the bucket count stays.
  void Clear();

  // Visits every pair in iteration order: buckets in ascending index, each chain from head
  // (newest) to tail. `visit` must not change the table.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (int32_t bucket = 0; bucket < m_bucketCount; ++bucket) {
      for (Entry* entry = m_buckets[bucket]; entry != nullptr; entry = entry->next) visit(*entry);
    }
  }

  // The pair iterator over this table; the table must outlive it and stay unchanged.
  class EntryIter final : public data::IZKMap::PairIterator {
   public:
    explicit EntryIter(const HashMap* map);
    bool HasNext() override;
    void Next(data::IZKMap::Pair* pair) override;

   private:
    const HashMap* m_map;
    int32_t m_bucket;
    Entry* m_current;
  };

  static uint32_t Spread(uint32_t hash);
  // The bucket count for an expected number of pairs: a power of two, at least 8.
  static int32_t BucketCountFor(int32_t expected);

 private:
  // Entries come from chunks that the table owns (a few allocations instead of one per pair);
  // removed entries wait on a free list for the next insertion.
  struct Chunk {
    Chunk* next;
    int32_t capacity;
    int32_t used;
    Entry* Entries() { return reinterpret_cast<Entry*>(this + 1); }
  };
  static constexpr int32_t kInlineBuckets = 8;

  // The head of the first non-empty bucket from `bucket` on, or null; sets `bucket` to it.
  Entry* FirstFrom(int32_t& bucket) const;
  size_t IndexOf(uint32_t hash) const { return Spread(hash) & static_cast<uint32_t>(m_mask); }
  void Insert(IZKType* key, IZKType* value);
  void Grow();
  static Entry** NewBuckets(int32_t count);
  Entry* NewEntry();
  void FreeEntry(Entry* entry);

  int32_t m_count = 0;
  Entry** m_buckets;  // m_inlineBuckets while there are 8
  int32_t m_bucketCount = 0;
  int32_t m_mask = 0;
  int32_t m_threshold = 0;
  Entry* m_freeEntries = nullptr;
  Chunk* m_chunks = nullptr;
  Entry* m_inlineBuckets[kInlineBuckets] = {};
};

}  // namespace kadrel::impl
