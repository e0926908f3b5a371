// Text read unit by unit or line by line from a byte channel. Belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKMutableString;
}

namespace kadrel::io {

class IZKTextReader : public IZKType {
 public:
  // The next UTF-16 unit, or -1 at the end.
  virtual int32_t ReadChar() = 0;
  // Replaces the string's text with the next line. CR, LF and CR LF end a line (a CR LF pair
  // is one line end, also across two calls). At the end of the input: true when the string
  // holds something, false when it is empty.
  virtual bool ReadLine(data::IZKMutableString* line) = 0;
  // Forgets the buffered bytes and closes the channel.
  virtual void Close() = 0;
};

}  // namespace kadrel::io
