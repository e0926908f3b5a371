/*
 * Checks the per-thread record: Current makes it on first use, Peek only looks, and the end of a
 * thread takes the record down. The second test plants a ThreadEntry and a pooled Noted in one
 * thread. Both write to one shared event list, so the order of the list shows the order of the
 * teardown.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kadrel/base/AutoReleasePool.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/thread/TLS.h"

namespace {

using kadrel::thread::TLS::Record;

// Stands in for the thread object, which a later part of the library keeps in the record.
class ThreadEntry : public kadrel::thread::TLS::Base {
 public:
  explicit ThreadEntry(std::vector<std::string>* events) : m_events(events) {}
  void ThreadEnded() override {
    m_events->push_back("thread");
    delete this;
  }

 private:
  std::vector<std::string>* m_events;
};

class Noted : public kadrel::IZKType {
 public:
  explicit Noted(std::vector<std::string>* events) : m_events(events) {}
  ~Noted() override { m_events->push_back("pool object"); }

 private:
  std::vector<std::string>* m_events;
};

TEST(TLS, RecordIsPerThreadAndMadeOnFirstUse) {
  Record* mine = kadrel::thread::TLS::Current();
  EXPECT_EQ(kadrel::thread::TLS::Current(), mine);
  std::thread([mine] {
    EXPECT_EQ(kadrel::thread::TLS::Peek(), nullptr);
    Record* other = kadrel::thread::TLS::Current();
    EXPECT_NE(other, mine);
    EXPECT_EQ(other->pool, nullptr);
    EXPECT_EQ(other->thread, nullptr);
  }).join();
}

TEST(TLS, ThreadEndTellsTheThreadObjectFirstThenEndsThePools) {
  for (bool startedByLibrary : {false, true}) {
    std::vector<std::string> events;
    std::thread([&] {
      kadrel::thread::TLS::Current()->thread = new ThreadEntry(&events);
      kadrel::base::AutoReleasePool::Push();
      kadrel::IZKType::AutoRelease(new Noted(&events));
      // With false, nothing in the lambda ends the record, so the exit of the thread must do it.
      // With true this call does it, and the exit that follows must not add a second pair of
      // events.
      if (startedByLibrary) kadrel::thread::TLS::ReleaseThreadRecord();
    }).join();
    EXPECT_EQ(events, (std::vector<std::string>{"thread", "pool object"})) << startedByLibrary;
  }
}

}  // namespace
