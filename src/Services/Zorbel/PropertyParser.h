// The parser of messages files: key=value lines with comments, separators, escapes and
// continuation lines.
//
// Each line runs through a small machine of states; a state that hands over starts the next
// one on the character that made it hand over. Continuation lines are pulled in by the same
// loop that runs the states, so a long chain of them takes no stack. One thread at a time.
#pragma once

#include <cstdint>

namespace kadrel::data {
class IZKMutableMap;
class MutableString;
}  // namespace kadrel::data
namespace kadrel::io {
class IZKTextReader;
}

namespace quaxo::services::zorbel {

class PropertyParser {
 public:
  // The state of the line being parsed.
  struct ParseContext {
    kadrel::io::IZKTextReader* reader = nullptr;
    kadrel::data::MutableString* line = nullptr;
    int32_t position = 0;
    kadrel::data::MutableString* key = nullptr;    // made when the key state is first entered
    kadrel::data::MutableString* value = nullptr;  // made when the value state is first entered
  };

  class AbstractState;
  class LineStartState;
  class CommentState;
  class KeyState;
  class SeparatorState;
  class ValueState;

  // Adds every pair of the reader's lines to `map` (the first definition of a key wins; a key
  // without a value maps to null). A u escape with fewer than four characters left on its line
  // raises ZKOutOfRange.
  static void Parse(kadrel::io::IZKTextReader* reader, kadrel::data::IZKMutableMap* map);

 private:
  struct Machine;
};

}  // namespace quaxo::services::zorbel
