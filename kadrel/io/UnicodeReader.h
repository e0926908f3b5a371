// A buffered text reader over a byte channel. At the first read it looks for a byte-order mark
// (EF BB BF, FF FE, FE FF) or a zero byte that betrays UTF-16, else it decodes the kind given
// at creation: 0 (and any other value) UTF-8, 1 and 3 UTF-16 little-endian, 2 UTF-16
// big-endian, 4 one byte per unit. A UTF-8 byte that cannot be decoded reads as U+FFFD.
#pragma once

#include <cstdint>

#include "kadrel/base/ZKRef.h"
#include "kadrel/io/IZKTextReader.h"

namespace kadrel::util {
class IZKEncoding;
}

namespace kadrel::io {

class IZKChannel;

class UnicodeReader final : public IZKTextReader {
 public:
  static constexpr int32_t kBufferBytes = 4096;

  // Autoreleased reader over the channel (retained); a null channel throws ZKNullPtr.
  static UnicodeReader* New(IZKChannel* channel, int32_t encodingKind);

  int32_t ReadChar() override;
  bool ReadLine(data::IZKMutableString* line) override;
  void Close() override;

 private:
  enum class Step : uint8_t { Detect, UTF8, UTF16LittleEndian, UTF16BigEndian, SingleByte };

  UnicodeReader(IZKChannel* channel, int32_t encodingKind);
  ~UnicodeReader() override;

  // The next unit, or -1 at the end; does not touch the line-end flag.
  int32_t NextUnit();
  int32_t NextUTF8();
  int32_t NextUTF16(bool bigEndian);
  void DetectByteOrderMark();
  // Makes sure at least `needed` bytes are buffered, reading as much as the buffer holds; false
  // when the input ends first.
  bool Fill(int32_t needed);
  int32_t Available() const { return m_fill - m_position; }

  ZKRef<IZKChannel> m_channel;
  const util::IZKEncoding* m_utf8;  // not retained: the immortal UTF-8 encoding
  Step m_step = Step::Detect;
  uint16_t m_position = 0;
  uint16_t m_fill = 0;
  int32_t m_kind;
  // Set after a carriage return, so that the line feed of a CR LF is skipped.
  bool m_lineEnd = false;
  // The second unit decoded with the first (the second half of a surrogate pair).
  char16_t m_pending = 0;
  bool m_hasPending = false;
  uint8_t m_buffer[kBufferBytes];
};

}  // namespace kadrel::io
