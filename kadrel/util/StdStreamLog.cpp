#include "kadrel/util/StdStreamLog.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/io/IZKChannel.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/Log.h"
#include "win32posix/win32.h"

namespace kadrel::util {

namespace {

// Control characters other than tab, and DEL, as escapes: text from outside (an id with a
// newline) must not start a line of its own that reads as the system's.
void AppendEscapingControls(impl::UTF8Builder* line, const char* bytes, int32_t count) {
  static const char kHex[] = "0123456789abcdef";
  int32_t start = 0;
  for (int32_t index = 0; index < count; ++index) {
    auto byte = static_cast<unsigned char>(bytes[index]);
    if ((byte >= 0x20 && byte != 0x7F) || byte == '\t') continue;
    line->AppendASCII(bytes + start, index - start);
    if (byte == '\n') {
      line->AppendASCII("\\n", 2);
    } else if (byte == '\r') {
      line->AppendASCII("\\r", 2);
    } else {
      const char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      line->AppendASCII(escape, 4);
    }
    start = index + 1;
  }
  line->AppendASCII(bytes + start, count - start);
}

}  // namespace

StdStreamLog::StdStreamLog(io::IZKChannel* channel) : m_channel(IZKType::Retain(channel)) {
  if (channel == nullptr) base::ThrowNullPtr();
}

StdStreamLog::~StdStreamLog() { IZKType::Release(m_channel); }

StdStreamLog* StdStreamLog::Create(io::IZKChannel* channel) { return new StdStreamLog(channel); }

StdStreamLog* StdStreamLog::New(io::IZKChannel* channel) { return IZKType::AutoRelease(Create(channel)); }

void StdStreamLog::LogObject(int32_t level, const IZKType* object) {
  if (Passes(level)) LogTo(this, level, "%@", object);
}

void StdStreamLog::Log(int32_t level, const char* format, va_list arguments) {
  if (!Passes(level)) return;
  SYSTEMTIME time;
  GetLocalTime(&time);
  impl::UTF8BuilderT<1023> line;
  Format(&line, "%04d-%02d-%02d %02d:%02d:%02d:%03d : %-5s ", time.wYear, time.wMonth, time.wDay, time.wHour,
         time.wMinute, time.wSecond, time.wMilliseconds, LevelName(level));
  impl::UTF8BuilderT<1023> message;
  FormatV(&message, format, arguments);
  AppendEscapingControls(&line, message.Bytes(), message.Length());
  Format(&line, "\n");
  try {
    m_channel->Write(line.Bytes(), line.Length());
    m_channel->Flush();
  } catch (...) {
    // A log never reports its own write failures.
  }
}

}  // namespace kadrel::util
