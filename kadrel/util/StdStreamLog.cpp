/*
 * Builds each message as one UTF-8 line and hands it to a channel. The time and level prefix goes
 * straight into the line builder, while the message is formatted through an appender that escapes
 * control characters into that same builder. LogObject goes through LogTo, which calls back into
 * Log, so both entries share this path. The builder is local to the call, so concurrent calls
 * cannot mix text in it.
 */
#include "kadrel/util/StdStreamLog.h"

#include <type_traits>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/StringReader.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/io/IZKChannel.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/Log.h"
#include "win32posix/win32.h"

namespace kadrel::util {

namespace {

// Writes into a line with the control characters other than tab, and DEL, of every text as
// "\n", "\r" or "\xNN", so that a text from outside (an id holding a newline) cannot start a
// line that reads as the system's own. Line breaks of format texts pass as they are.
class ControlEscapingAppender final : public data::IZKStringAppender {
 public:
  explicit ControlEscapingAppender(impl::UTF8Builder* line) : m_line(line) {}

  void AppendChars(const char16_t* units, int32_t count) override {
    base::CheckLength(count, units);
    Escape(units, count, [this](const char16_t* run, int32_t length) { m_line->AppendChars(run, length); });
  }
  void AppendRange(const data::IZKString* string, data::ZKRange range) override {
    if (string == nullptr) base::ThrowNullPtr();
    base::CheckRange(range, string->Length());
    impl::StringReader(string).ForEachPiece(
        range, [this](const char16_t* units, int32_t count) { AppendChars(units, count); });
  }
  // Decoded to UTF-16 first, because Escape tests whole units and the bytes of another encoding
  // need not show a control character as one byte.
  void AppendBytes(const void* bytes, int32_t count, const IZKEncoding* encoding) override {
    impl::UTF16BuilderT<255> units;
    units.AppendBytes(bytes, count, encoding);
    AppendChars(units.Chars(), units.Length());
  }
  void AppendASCII(const char* bytes, int32_t count) override {
    base::CheckLength(count, bytes);
    Escape(bytes, count, [this](const char* run, int32_t length) { m_line->AppendASCII(run, length); });
  }
  // Bypasses Escape, which would turn the break into visible backslash text.
  void AppendLineBreak() override { m_line->AppendASCII("\r\n", 2); }

 private:
  template <typename Unit, typename Forward>
  void Escape(const Unit* units, int32_t count, Forward forward) {
    static const char kHex[] = "0123456789abcdef";
    // Start of the run not yet forwarded. For "a\nb", index 1 forwards "a", writes the escape and
    // sets start to 2; the call after the loop forwards "b".
    int32_t start = 0;
    for (int32_t index = 0; index < count; ++index) {
      const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(units[index]));
      if ((unit >= 0x20 && unit != 0x7F) || unit == '\t') continue;
      if (index > start) forward(units + start, index - start);
      if (unit == '\n') {
        m_line->AppendASCII("\\n", 2);
      } else if (unit == '\r') {
        m_line->AppendASCII("\\r", 2);
      } else {
        // The unit is below 0x20 or is 0x7F here, so two digits suffice: 0x1B gives \x1b.
        const char escape[] = {'\\', 'x', kHex[unit >> 4], kHex[unit & 0xF]};
        m_line->AppendASCII(escape, 4);
      }
      start = index + 1;
    }
    if (count > start) forward(units + start, count - start);
  }

  impl::UTF8Builder* m_line;
};

}  // namespace

StdStreamLog::StdStreamLog(io::IZKChannel* channel) : m_channel(IZKType::Retain(channel)) {
  if (channel == nullptr) base::ThrowNullPtr();
}

StdStreamLog::~StdStreamLog() = default;

StdStreamLog* StdStreamLog::Create(io::IZKChannel* channel) { return new StdStreamLog(channel); }

StdStreamLog* StdStreamLog::New(io::IZKChannel* channel) { return IZKType::AutoRelease(Create(channel)); }

// LogTo supplies the va_list that Log needs and swallows exceptions from formatting the object,
// which a direct Log call lets through.
void StdStreamLog::LogObject(int32_t level, const IZKType* object) {
  if (Passes(level)) LogTo(this, level, "%@", object);
}

void StdStreamLog::Log(int32_t level, const char* format, va_list arguments) {
  if (!Passes(level)) return;
  SYSTEMTIME time;
  GetLocalTime(&time);
  impl::UTF8BuilderT<1023> line;
  // The level is padded to five characters: INFO gets one extra space, and a level without a name
  // gives five spaces.
  Format(&line, "%04d-%02d-%02d %02d:%02d:%02d:%03d : %-5s ", time.wYear, time.wMonth, time.wDay, time.wHour,
         time.wMinute, time.wSecond, time.wMilliseconds, LevelName(level));
  ControlEscapingAppender message(&line);
  FormatV(&message, format, arguments);
  Format(&line, "\n");
  // Only the channel calls are guarded; an exception from the formatting above leaves Log before
  // anything is written.
  try {
    m_channel->Write(line.Bytes(), line.Length());
    m_channel->Flush();
  } catch (...) {
    // A log never reports its own write failures.
  }
}

}  // namespace kadrel::util
