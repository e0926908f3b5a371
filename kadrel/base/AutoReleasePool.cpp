#include "kadrel/base/AutoReleasePool.h"

#include <algorithm>

#include "kadrel/base/Fatal.h"
#include "kadrel/base/IZKType.h"

namespace kadrel::base {

AutoReleasePool::AutoReleasePool(thread::TLS::Record* record, AutoReleasePool* previous)
    : m_current(&m_first), m_previous(previous), m_record(record) {
  m_first.next = nullptr;
}

AutoReleasePool::~AutoReleasePool() {
  // A spare is off the stack and empty: nothing of the stack is its to end.
  if (!m_isSpare) {
    DrainThis();
    if (m_record->pool == this) m_record->pool = m_previous;
  }
  delete m_spare;
  delete m_spareBlock;
}

AutoReleasePool* AutoReleasePool::Push() {
  thread::TLS::Record* record = thread::TLS::Current();
  auto* current = static_cast<AutoReleasePool*>(record->pool);
  if (current != nullptr && current->m_inUse == 0) {
    current->m_inUse = 1;
    return current;
  }
  AutoReleasePool* pool;
  if (current != nullptr && current->m_spare != nullptr) {
    pool = current->m_spare;
    current->m_spare = nullptr;
    pool->m_isSpare = false;
  } else {
    pool = new AutoReleasePool(record, current);
  }
  record->pool = pool;
  return pool;
}

AutoReleasePool* AutoReleasePool::Current() {
  thread::TLS::Record* record = thread::TLS::Peek();
  return record == nullptr ? nullptr : static_cast<AutoReleasePool*>(record->pool);
}

void AutoReleasePool::Drain(AutoReleasePool* pool) {
  if (pool != nullptr) pool->DrainThis();
}

void AutoReleasePool::Pop() {
  if (m_previous == nullptr) {
    DrainThis();
    m_inUse = 0;
    return;
  }
  if (m_previous->m_spare != nullptr) {
    delete this;
    return;
  }
  DrainThis();
  if (m_record->pool == this) m_record->pool = m_previous;
  m_isSpare = true;
  m_previous->m_spare = this;
}

void AutoReleasePool::ThreadEnded() {
  // The record's pool entry is the top of the stack: end every pool down to the bottom one.
  thread::TLS::Record* record = m_record;
  while (record->pool != nullptr) delete static_cast<AutoReleasePool*>(record->pool);
}

void AutoReleasePool::EndPoolsAbove() {
  while (m_record->pool != this && m_record->pool != nullptr) delete static_cast<AutoReleasePool*>(m_record->pool);
}

void AutoReleasePool::DrainThis() {
  // Destructors run here may autorelease (or push pools); each round takes what is queued and
  // leaves the pool empty and ready, so those objects are queued and released by a later round.
  for (;;) {
    EndPoolsAbove();
    if (m_total == 0) break;
    Block* newest = m_current;
    int newestUsed = m_used;
    int inlineCount = newest == &m_first ? newestUsed : kBlockEntries;
    const IZKType* inlineEntries[kBlockEntries];
    std::copy(m_first.entries, m_first.entries + inlineCount, inlineEntries);
    m_current = &m_first;
    m_used = 0;
    m_total = 0;

    int count = newestUsed;
    for (Block* block = newest; block != &m_first;) {
      for (int i = 0; i < count; ++i) IZKType::Release(block->entries[i]);
      Block* older = block->next;
      DeleteBlock(block);
      block = older;
      count = kBlockEntries;
    }
    for (int i = 0; i < inlineCount; ++i) IZKType::Release(inlineEntries[i]);
  }
}

void AutoReleasePool::DeleteBlock(Block* block) {
  if (m_spareBlock == nullptr) {
    m_spareBlock = block;
  } else {
    delete block;
  }
}

void AutoReleasePool::Add(const IZKType* object) {
  if (m_used == kBlockEntries) {
    Block* block = m_spareBlock != nullptr ? m_spareBlock : new Block;
    m_spareBlock = nullptr;
    block->next = m_current;
    m_current = block;
    m_used = 0;
  }
  m_current->entries[m_used++] = object;
  ++m_total;
}

}  // namespace kadrel::base

namespace kadrel {

void IZKType::AutoReleaseObject(const IZKType* object) {
  if (object == nullptr || object->IsImmortal()) return;
  constexpr const char* kPlace = "kadrel::IZKType::AutoRelease";
  base::RunOrDie(kPlace, [object] {
    auto* pool = static_cast<base::AutoReleasePool*>(thread::TLS::Current()->pool);
    // Objects are made at load before any pool exists: such an object keeps its reference.
    if (pool != nullptr) pool->Add(object);
  });
}

}  // namespace kadrel
