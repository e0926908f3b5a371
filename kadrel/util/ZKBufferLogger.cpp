/*
 * Collects log lines in one string in memory, which Text copies out. The variadic methods hand
 * their arguments to Log with a level. Log drops lines above the current level, formats and cuts
 * the message, and only then takes the mutex to trim, prefix and append. WriteTraceLine has its
 * own switch in front, but its lines still have to pass Log's level test.
 */
#include "kadrel/util/ZKBufferLogger.h"

#include <cstdio>

#include "kadrel/data/IZKString.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/impl/VarArgs.h"
#include "kadrel/util/Format.h"
#include "win32posix/win32.h"

namespace kadrel::util {
namespace {

// Relaxed order is enough because no other data is published through this flag.
std::atomic<bool> g_traceEnabled{false};

// Level names are padded to five columns so that messages line up; -1 and 6 give blanks, and other
// numbers give no text at all.
const char* PrefixLevelText(int32_t level) {
  switch (level) {
    case 0:
      return "FATAL";
    case 1:
      return "ERROR";
    case 2:
      return "WARN ";
    case 3:
      return "INFO ";
    case 4:
      return "DEBUG";
    case 5:
      return "TRACE";
    case -1:
    case 6:
      return "     ";
    default:
      return "";
  }
}

// The length of at most `limit` bytes of UTF-8 text, not cutting a character in two.
size_t CutAtCharacter(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  // Reading text[cut] is within bounds because length exceeds limit here. With limit 2047 and a
  // three-byte character at 2046 to 2048, byte 2047 is a continuation byte, so the cut moves back
  // to 2046 and the whole character goes.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

ZKBufferLogger* ZKBufferLogger::Instance() {
  static impl::Immortal<ZKBufferLogger> instance;
  return instance.Get();
}

void ZKBufferLogger::Enable() { g_traceEnabled.store(true, std::memory_order_relaxed); }

bool ZKBufferLogger::IsEnabled() { return g_traceEnabled.load(std::memory_order_relaxed); }

std::string ZKBufferLogger::Text() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_text;
}

// The caller holds m_mutex. With 5200 characters and the first line feed from index 2047 on at
// 2100, 2101 characters go and 3099 stay, starting on a fresh line. If no line feed follows,
// exactly the first 2047 are dropped.
void ZKBufferLogger::Trim() {
  size_t dropped = m_text.size() < kDropped ? m_text.size() : kDropped;
  size_t lineEnd = m_text.find('\n', dropped);
  m_text.erase(0, lineEnd == std::string::npos ? dropped : lineEnd + 1);
}

void ZKBufferLogger::AppendPrefix(int32_t level) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char prefix[96];
  int length = std::snprintf(prefix, sizeof prefix, "%04u-%02u-%02u %02u:%02u:%02u Thread ID %u %s ", now.wYear,
                             now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                             static_cast<unsigned>(::GetCurrentThreadId()), PrefixLevelText(level));
  // snprintf returns the length it wanted to write, which can exceed the array, so the count is
  // clamped to the 95 characters really stored. A negative result adds no prefix.
  if (length > 0) m_text.append(prefix, static_cast<size_t>(length) < sizeof prefix ? length : sizeof prefix - 1);
}

void ZKBufferLogger::Log(int32_t level, const char* format, va_list arguments) {
  if (level > GetLevel()) return;
  // Formatted before the lock is taken: a failing Describe reaches the caller, and other
  // threads do not wait for the formatting.
  impl::UTF8BuilderT<1023> message;
  FormatV(&message, format, arguments);
  size_t length = CutAtCharacter(message.Bytes(), static_cast<size_t>(message.Length()), kLongestMessage);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Tested before the append, so a buffer of exactly 5120 characters is left alone and may end up
  // over the limit by one whole line.
  if (m_text.size() > kLimit) Trim();
  AppendPrefix(level);
  m_text.append(message.Bytes(), length);
  m_text.push_back('\n');
}

void ZKBufferLogger::LogObject(int32_t level, const data::IZKString* text) {
  if (level > GetLevel()) return;
  // The text is fetched before the lock is taken, as in Log, so other threads do not wait for it.
  const char* bytes = text != nullptr ? text->UTF8String() : "(null)";
  std::lock_guard<std::mutex> lock(m_mutex);
  AppendPrefix(level);
  m_text.append(bytes);
  m_text.push_back('\n');
}

#define KADREL_BUFFER_LOG_AT(level) KADREL_WITH_VARARGS(arguments, format, Log(level, format, arguments))

void ZKBufferLogger::LogAt(int32_t level, const char* format, ...) { KADREL_BUFFER_LOG_AT(level); }
void ZKBufferLogger::Fatal(const char* format, ...) { KADREL_BUFFER_LOG_AT(0); }
void ZKBufferLogger::Error(const char* format, ...) { KADREL_BUFFER_LOG_AT(1); }
void ZKBufferLogger::Warn(const char* format, ...) { KADREL_BUFFER_LOG_AT(2); }
void ZKBufferLogger::Info(const char* format, ...) { KADREL_BUFFER_LOG_AT(3); }
void ZKBufferLogger::Debug(const char* format, ...) { KADREL_BUFFER_LOG_AT(4); }
void ZKBufferLogger::Trace(const char* format, ...) { KADREL_BUFFER_LOG_AT(5); }

#undef KADREL_BUFFER_LOG_AT

// Returns a pointer into `path`, not a copy, so it lives as long as the argument. Both separators
// count: "a/b\c.cpp" gives "c.cpp", and a path ending in a separator gives an empty text.
const char* SourceBaseName(const char* path) {
  if (path == nullptr) return "";
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

void WriteTraceLine(const char* format, ...) {
  if (!ZKBufferLogger::IsEnabled()) return;
  va_list arguments;
  va_start(arguments, format);
  // Catching here also makes sure that va_end runs after a failed Log.
  try {
    ZKBufferLogger::Instance()->Log(3, format, arguments);
  } catch (...) {
  }
  va_end(arguments);
}

}  // namespace kadrel::util
