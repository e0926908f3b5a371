// The text reader (kadrel::io::UnicodeReader) with its byte-order-mark detection, over any
// bytes.
//
// Input: byte 0 picks the encoding kind given at creation (0 to 7: the five kinds and values
// the reader treats as UTF-8), byte 1 the most bytes one channel read returns (1 to 16), the
// rest is the text. Properties: what ReadChar gives does not depend on how the channel splits
// its reads; there are no more units than bytes; ReadLine gives the same units without the
// CR and LF units, and ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/io/IZKChannel.h"
#include "kadrel/io/UnicodeReader.h"

namespace {

constexpr size_t kMaxInputBytes = 64 * 1024;

using kadrel::ZKRef;
using kadrel::io::UnicodeReader;
using zorbel::fuzz::Check;

// Bytes in memory, at most `chunk` per read, so the reader refills at every possible place.
class MemoryChannel final : public kadrel::io::IZKChannel {
 public:
  MemoryChannel(const uint8_t* bytes, size_t size, int32_t chunk) : m_bytes(bytes), m_size(size), m_chunk(chunk) {}

  int32_t Read(void* buffer, int32_t count) override {
    Check(!m_closed, "read after Close");
    Check(count > 0, "read of no bytes");
    size_t n = std::min({static_cast<size_t>(count), static_cast<size_t>(m_chunk), m_size - m_position});
    if (n > 0) std::memcpy(buffer, m_bytes + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { kadrel::base::ThrowUnsupportedOperation("read-only"); }
  void Flush() override {}
  void Close() override { m_closed = true; }
  HANDLE Handle() const override { return nullptr; }

 private:
  const uint8_t* m_bytes;
  size_t m_size;
  int32_t m_chunk;
  size_t m_position = 0;
  bool m_closed = false;
};

UnicodeReader* Reader(const uint8_t* bytes, size_t size, int32_t kind, int32_t chunk) {
  ZKRef<MemoryChannel> channel(new MemoryChannel(bytes, size, chunk));
  return UnicodeReader::New(channel.Get(), kind);
}

std::u16string ReadAllChars(UnicodeReader* reader, size_t limit) {
  std::u16string units;
  for (int32_t unit = reader->ReadChar(); unit != -1; unit = reader->ReadChar()) {
    Check(unit >= 0 && unit <= 0xFFFF, "ReadChar gave a value that is not a unit");
    units.push_back(static_cast<char16_t>(unit));
    Check(units.size() <= limit, "more units than input bytes");
  }
  Check(reader->ReadChar() == -1, "ReadChar went on after the end");
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  const int32_t kind = data[0] % 8;
  const int32_t chunk = 1 + data[1] % 16;
  const uint8_t* text = data + 2;
  const size_t length = size - 2;

  const std::u16string whole = ReadAllChars(Reader(text, length, kind, UnicodeReader::kBufferBytes), length);
  Check(ReadAllChars(Reader(text, length, kind, chunk), length) == whole, "units depend on how the reads were split");

  std::u16string withoutLineEnds;
  for (char16_t unit : whole)
    if (unit != u'\r' && unit != u'\n') withoutLineEnds.push_back(unit);
  UnicodeReader* lines = Reader(text, length, kind, chunk);
  auto* line = kadrel::data::MutableString::New(0);
  std::u16string joined;
  size_t calls = 0;
  while (lines->ReadLine(line)) {
    joined.append(line->DirectChars() != nullptr ? line->DirectChars() : u"", static_cast<size_t>(line->Length()));
    Check(++calls <= length + 1, "ReadLine does not end");
  }
  Check(line->Length() == 0, "the last ReadLine left text behind");
  Check(joined == withoutLineEnds, "ReadLine gave other units than ReadChar");
  lines->Close();
  return 0;
}
