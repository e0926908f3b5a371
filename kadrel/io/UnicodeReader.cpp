/*
 * Turns the bytes of a channel into UTF-16 units and lines. ReadChar and ReadLine both draw from
 * NextUnit, which first hands out a kept second unit, settles the encoding on the first read, and
 * then decodes by m_step. The decoders ask Fill for the bytes they need and advance m_position
 * themselves. Throughout, m_position <= m_fill <= kBufferBytes, and the unread bytes lie between
 * the two.
 */
#include "kadrel/io/UnicodeReader.h"

#include <cstring>
#include <string>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKMutableString.h"
#include "kadrel/io/IZKChannel.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::io {
namespace {

// Lies outside 0 to 0xFFFF, so it cannot be confused with a unit; this is why units travel as
// int32_t.
constexpr int32_t kEnd = -1;
constexpr int32_t kReplacement = 0xFFFD;
// The longest sequence handed to the decoder at once.
constexpr int32_t kUTF8Window = 6;

}  // namespace

UnicodeReader* UnicodeReader::New(IZKChannel* channel, int32_t encodingKind) {
  if (channel == nullptr) base::ThrowNullPtr();
  return IZKType::AutoRelease(new UnicodeReader(channel, encodingKind));
}

UnicodeReader::UnicodeReader(IZKChannel* channel, int32_t encodingKind)
    : m_channel(IZKType::Retain(channel)), m_utf8(util::UTF8::Instance()), m_kind(encodingKind) {}

UnicodeReader::~UnicodeReader() = default;

bool UnicodeReader::Fill(int32_t needed) {
  if (Available() >= needed) return true;
  int32_t remaining = Available();
  // Moving the unread bytes to the front frees the rest of the buffer. With position 4094, fill
  // 4096 and 6 bytes needed, 2 bytes move and up to 4094 can be read behind them.
  if (m_position > 0) {
    std::memmove(m_buffer, m_buffer + m_position, static_cast<size_t>(remaining));
    m_position = 0;
    m_fill = static_cast<uint16_t>(remaining);
  }
  // A channel may return fewer bytes than asked, so reading goes on until the need is met or the
  // input ends.
  while (m_fill < needed) {
    int32_t read = m_channel->Read(m_buffer + m_fill, kBufferBytes - m_fill);
    if (read <= 0) break;
    m_fill = static_cast<uint16_t>(m_fill + read);
  }
  return Available() >= needed;
}

void UnicodeReader::DetectByteOrderMark() {
  switch (m_kind) {
    case 1:
    case 3:
      m_step = Step::UTF16LittleEndian;
      break;
    case 2:
      m_step = Step::UTF16BigEndian;
      break;
    case 4:
      m_step = Step::SingleByte;
      break;
    default:
      m_step = Step::UTF8;
      break;
  }
  // An input of fewer than three bytes keeps the encoding chosen from m_kind.
  if (!Fill(3)) return;
  const uint8_t first = m_buffer[m_position];
  const uint8_t second = m_buffer[m_position + 1];
  const uint8_t third = m_buffer[m_position + 2];
  if (first == 0xEF && second == 0xBB && third == 0xBF) {
    m_position = static_cast<uint16_t>(m_position + 3);
    m_step = Step::UTF8;
  } else if (first == 0xFF && (second == 0xFE || second == 0x00)) {
    m_position = static_cast<uint16_t>(m_position + 2);
    m_step = Step::UTF16LittleEndian;
  } else if (second == 0x00) {
    // A zero second byte, as in 41 00 for "A", points to little-endian text. Nothing is skipped,
    // because these bytes are text and not a mark.
    m_step = Step::UTF16LittleEndian;
  } else if (first == 0xFE && second == 0xFF) {
    m_position = static_cast<uint16_t>(m_position + 2);
    m_step = Step::UTF16BigEndian;
  } else if (first == 0x00) {
    m_step = Step::UTF16BigEndian;
  }
}

int32_t UnicodeReader::NextUTF8() {
  if (!Fill(1)) return kEnd;
  uint8_t lead = m_buffer[m_position];
  if (lead < 0x80) {
    ++m_position;
    return lead;
  }
  // The result is ignored: near the end of the input fewer bytes remain, and the window shrinks to
  // them.
  Fill(kUTF8Window);
  int32_t window = Available() < kUTF8Window ? Available() : kUTF8Window;
  char16_t units[2];
  int64_t written = 0;
  int64_t consumed = m_utf8->DecodeBytes(m_buffer + m_position, window, units, 2, &written);
  if (consumed <= 0 || written <= 0) {
    // An undecodable byte reads as one replacement character, and reading goes on with the
    // next byte instead of ending the text there. A sequence cut off by the end of the input
    // is one replacement as a whole, as the decoder makes it: its continuation bytes go too.
    int32_t skipped = 1;
    // For E2 82 at the end of the input, trailing is 2 and both bytes go. For E2 82 41, the skip
    // stops before 41, which is read next as "A".
    if (lead >= 0xC0 && lead < 0xF8) {
      const int32_t trailing = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
      while (skipped <= trailing && skipped < window && (m_buffer[m_position + skipped] & 0xC0) == 0x80) ++skipped;
    }
    m_position = static_cast<uint16_t>(m_position + skipped);
    return kReplacement;
  }
  m_position = static_cast<uint16_t>(m_position + consumed);
  // The consumed bytes cover both units, so the second must be kept. F0 9F 98 80 returns D83D now
  // and DE00 on the next call.
  if (written == 2) {
    m_pending = units[1];
    m_hasPending = true;
  }
  return units[0];
}

int32_t UnicodeReader::NextUTF16(bool bigEndian) {
  // An odd last byte is dropped.
  if (!Fill(2)) return kEnd;
  uint8_t first = m_buffer[m_position];
  uint8_t second = m_buffer[m_position + 1];
  m_position = static_cast<uint16_t>(m_position + 2);
  // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
  return bigEndian ? (first << 8) | second : (second << 8) | first;
}

int32_t UnicodeReader::NextUnit() {
  if (m_hasPending) {
    m_hasPending = false;
    return m_pending;
  }
  // Runs once, since detection always leaves m_step at a value other than Detect.
  if (m_step == Step::Detect) DetectByteOrderMark();
  switch (m_step) {
    case Step::UTF16LittleEndian:
      return NextUTF16(false);
    case Step::UTF16BigEndian:
      return NextUTF16(true);
    case Step::SingleByte:
      if (!Fill(1)) return kEnd;
      return m_buffer[m_position++];
    default:
      return NextUTF8();
  }
}

int32_t UnicodeReader::ReadChar() {
  m_lineEnd = false;
  return NextUnit();
}

bool UnicodeReader::ReadLine(data::IZKMutableString* line) {
  if (line == nullptr) base::ThrowNullPtr();
  line->Clear();
  std::u16string units;
  bool ended = true;
  for (;;) {
    int32_t unit = NextUnit();
    if (unit == kEnd) {
      // A last line without a line end still counts: "ab" returns true, and the call after it
      // returns false.
      ended = !units.empty();
      break;
    }
    // The line ends here without looking ahead for a line feed. For "a\r\nb" this call yields "a";
    // the next one skips the line feed and yields "b".
    if (unit == u'\r') {
      m_lineEnd = true;
      break;
    }
    if (unit == u'\n') {
      if (m_lineEnd) {
        m_lineEnd = false;
        continue;
      }
      break;
    }
    // Any other unit clears the flag, so only a line feed directly after the carriage return is
    // skipped.
    m_lineEnd = false;
    units.push_back(static_cast<char16_t>(unit));
  }
  if (!units.empty()) line->InsertChars(0, units.data(), static_cast<int32_t>(units.size()));
  return ended;
}

void UnicodeReader::Close() {
  m_position = 0;
  m_fill = 0;
  m_hasPending = false;
  m_channel->Close();
}

}  // namespace kadrel::io
