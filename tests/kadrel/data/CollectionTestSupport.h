// Small helpers for the collection and value tests: a pool per test, strings from UTF-8 and
// the UTF-8 text of an object's description.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringOperations.h"

namespace kadrel::test {

class PoolTest : public ::testing::Test {
 private:
  base::AutoReleasePoolScope pool_;
};

inline data::IZKString* S(const char* text) { return data::StringFromUTF8(text); }

inline std::string Text(const IZKType* object) { return data::DescribeToString(object)->UTF8String(); }

// The keys of a map in its iteration order, as UTF-8 descriptions.
inline std::vector<std::string> KeysInOrder(const data::IZKMap* map) {
  std::vector<std::string> keys;
  data::IZKMap::PairIterator* pairs = map->Iterator();
  data::IZKMap::Pair pair{};
  while (pairs->HasNext()) {
    pairs->Next(&pair);
    keys.push_back(Text(pair.key));
  }
  return keys;
}

}  // namespace kadrel::test
