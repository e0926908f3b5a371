/*
 * Stores 200 texts and 200 geometries in turn in one record, then an array of 40 host entries, and
 * reads the texts and geometries back only after the last allocation. An allocation that moved or
 * overwrote an earlier one would therefore show up in the final loop.
 */
#include "Internal/ExtensionRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A record's texts and parts stay intact however many it keeps: past its own store, in blocks
// of their own, among parts of every alignment.
TEST(ExtensionRecordTest, KeptTextsAndPartsStayIntactPastTheRecordsOwnStore) {
  ExtensionRecord record;
  EXPECT_EQ(record.CopyText(nullptr), nullptr);
  std::vector<std::string> texts;
  std::vector<char*> copies;
  std::vector<ZorbelWindowGeometry*> geometries;
  for (int i = 0; i < 200; ++i) {
    // The length varies from 0 to 36 letters plus the number, so i = 38 gives "m38". The odd sizes
    // keep shifting where the next geometry would start, which puts its alignment to the test.
    texts.push_back(std::string(static_cast<size_t>(i % 37), 'a' + static_cast<char>(i % 26)) + std::to_string(i));
    copies.push_back(record.CopyText(texts.back().c_str()));
    geometries.push_back(record.Keep(ZorbelWindowGeometry{i, -i, 2 * i, 3 * i}));
  }
  auto* hosts = record.KeepArray<ZorbelExtensionHostInfo>(40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&hosts[i]) % alignof(ZorbelExtensionHostInfo), 0u);
    EXPECT_EQ(hosts[i].title, nullptr);
    EXPECT_EQ(hosts[i].lower.major, 0);
    EXPECT_FALSE(hosts[i].upper.inclusive);
  }
  record.extensionData.hostList = hosts;
  record.extensionData.hostCount = 40;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(copies[i], texts[i]) << i;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(geometries[i]) % alignof(ZorbelWindowGeometry), 0u);
    EXPECT_EQ(geometries[i]->topleftx, i);
    EXPECT_EQ(geometries[i]->height, 3 * i);
  }
}

}  // namespace
