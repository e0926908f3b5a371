/*
 * Writes log messages to a UTF-8 text file that the first message to pass the threshold opens.
 * Log, LogFormat and LogObject compare the level with the atomic threshold, then take the lock,
 * call OpenFileIfNeeded and forward to m_fileLog, which stays null until an opening has succeeded.
 * SetLevel takes the same lock, so the threshold here and the one in the open file log change
 * together.
 */
#include "Internal/DelayedFileLogger.h"

#include "Internal/TempFolderFiles.h"
#include "Utility/Paths.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Path.h"
#include "kadrel/io/Win32FileChannel.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/StdStreamLog.h"

namespace {

// Holds the logger's lock and its depth for one scope.
class LockScope {
 public:
  LockScope(CRITICAL_SECTION* lock, int32_t* depth) : m_lock(lock), m_depth(depth) {
    EnterCriticalSection(m_lock);
    ++*m_depth;
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;
  ~LockScope() {
    --*m_depth;
    LeaveCriticalSection(m_lock);
  }

 private:
  CRITICAL_SECTION* m_lock;
  int32_t* m_depth;
};

// IZKLog::Log takes only a va_list, so this packs up the arguments. The rethrow is there so that
// va_end runs on the failing path too.
void LogVariadic(kadrel::util::IZKLog* log, int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  try {
    log->Log(level, format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
}

}  // namespace

DelayedFileLogger* DelayedFileLogger::Install(const char* appName) {
  // A function-local static is initialised once even when several threads arrive together; the
  // first caller's name is the one that ends up in the file name.
  static DelayedFileLogger* const logger = new DelayedFileLogger(appName != nullptr ? appName : "NONAME");
  kadrel::util::SetDefaultLog(logger);
  return logger;
}

DelayedFileLogger::DelayedFileLogger(const char* appName) {
  InitializeCriticalSection(&m_lock);
  m_appName.ResetRetaining(kadrel::data::StringFromUTF8(appName));
}

DelayedFileLogger::~DelayedFileLogger() { DeleteCriticalSection(&m_lock); }

void DelayedFileLogger::SetLevel(int32_t level) {
  LockScope hold(&m_lock, &m_lockDepth);
  m_level.store(level, std::memory_order_relaxed);
  // Before the file is open there is nothing to pass on: OpenFileIfNeeded hands the stored level
  // over when it opens the file.
  if (m_fileLog != nullptr) m_fileLog->SetLevel(level);
}

// The returned pointer stays valid after the lock is left, because m_path is set once and then
// keeps its reference. LockScope does not fit here: it needs a writable depth, which a const
// method cannot give.
const kadrel::data::IZKString* DelayedFileLogger::FilePath() const {
  EnterCriticalSection(&m_lock);
  const kadrel::data::IZKString* path = m_path.Get();
  LeaveCriticalSection(&m_lock);
  return path;
}

void DelayedFileLogger::OpenFileIfNeeded() {
  if (m_fileLog != nullptr) return;
  kadrel::base::AutoReleasePoolScope pool;
  const kadrel::data::IZKString* folder = kadrel::data::StringFromUTF8(quaxo::utility::LongTempPath().c_str());
  kadrel::io::CreateDirectories(folder);
  const std::string name = quaxo::internal::SafeFileNamePart(m_appName->UTF8String());
  const kadrel::data::IZKString* path =
      kadrel::io::CombinePath(folder, kadrel::data::StringWithFormat("Lumaro11-%s.log", name.c_str()));
  try {
    kadrel::io::Win32FileChannel* channel = quaxo::internal::OpenPlainFileForWriting(path);
    if (channel == nullptr) return;
    static const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    channel->Write(kByteOrderMark, sizeof kByteOrderMark);
    kadrel::util::StdStreamLog* fileLog = kadrel::util::StdStreamLog::New(channel);
    // Held at info level while the two header lines are written, whatever the threshold is; the
    // real threshold follows right after them.
    fileLog->SetLevel(kadrel::util::kLogInfo);
    LogVariadic(fileLog, kadrel::util::kLogInfo, "Zorbel version : %d.%d.%d.%d", 11, 5, 3, 133);
    LogVariadic(fileLog, kadrel::util::kLogInfo, "LogLevel : %d", GetLevel());
    fileLog->SetLevel(GetLevel());
    // Stored only once the header lines are out, so a failure before this point leaves m_fileLog
    // null.
    m_fileLog.ResetRetaining(fileLog);
    m_path.ResetRetaining(path);
  } catch (...) {
    // No other log to report to: the message is dropped and the next one tries again.
  }
}

void DelayedFileLogger::LogObject(int32_t level, const kadrel::IZKType* object) {
  if (level > GetLevel()) return;
  LockScope hold(&m_lock, &m_lockDepth);
  OpenFileIfNeeded();
  if (m_fileLog != nullptr) m_fileLog->LogObject(level, object);
}

void DelayedFileLogger::Log(int32_t level, const char* format, va_list arguments) {
  if (level > GetLevel()) return;
  LockScope hold(&m_lock, &m_lockDepth);
  try {
    OpenFileIfNeeded();
    if (m_fileLog != nullptr) m_fileLog->Log(level, format, arguments);
  } catch (...) {
  }
}

void DelayedFileLogger::LogFormat(int32_t level, const char* format, ...) {
  if (level > GetLevel()) return;
  LockScope hold(&m_lock, &m_lockDepth);
  OpenFileIfNeeded();
  if (m_fileLog == nullptr) return;
  va_list arguments;
  // Started after the early returns, so each path that starts the list also ends it.
  va_start(arguments, format);
  try {
    m_fileLog->Log(level, format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
}

void SetDefaultLogLevel(int32_t level) { kadrel::util::DefaultLog()->SetLevel(level); }
