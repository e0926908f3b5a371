#include "kadrel/util/StdStreamLog.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/io/IZKChannel.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/Log.h"
#include "win32posix/win32.h"

namespace kadrel::util {

StdStreamLog::StdStreamLog(io::IZKChannel* channel) : m_channel(IZKType::Retain(channel)) {
  if (channel == nullptr) base::ThrowNullPtr();
}

StdStreamLog::~StdStreamLog() = default;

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
  FormatV(&line, format, arguments);
  Format(&line, "\n");
  try {
    m_channel->Write(line.Bytes(), line.Length());
    m_channel->Flush();
  } catch (...) {
    // A log never reports its own write failures.
  }
}

}  // namespace kadrel::util
