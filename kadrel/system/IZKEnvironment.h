// The foundation's view of the process: id, arguments, executable, environment variables,
// current, temporary and application-data folders, user name and home folder. One object
// (`WinEnvironment::Instance`) serves the whole process; any thread may use it. Strings and
// maps returned are autoreleased unless stated otherwise.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKList;
class IZKMutableMap;
class IZKString;
}  // namespace kadrel::data

namespace kadrel::system {

class IZKEnvironment : public IZKType {
 public:
  virtual uint32_t ProcessId() const = 0;
  // Reopen the runtime library's standard streams on a file; null arguments throw ZKNullPtr.
  virtual FILE* ReopenStdin(const data::IZKString* path, const data::IZKString* mode) = 0;
  virtual FILE* ReopenStdout(const data::IZKString* path, const data::IZKString* mode) = 0;
  virtual FILE* ReopenStderr(const data::IZKString* path, const data::IZKString* mode) = 0;
  // The command line split by the Windows rules, computed once; the same immutable list on
  // every call, neither retained nor autoreleased.
  virtual const data::IZKList* Arguments() = 0;
  // The path of the process's executable file.
  virtual const data::IZKString* ModuleFileName() const = 0;
  // The variable's value; `defaultValue` (which may be null) when it is not set.
  virtual const data::IZKString* GetEnv(const data::IZKString* name, const data::IZKString* defaultValue) = 0;
  // A null value removes the variable.
  virtual void SetEnv(const data::IZKString* name, const data::IZKString* value) = 0;
  // Every variable of the environment block, name to value.
  virtual data::IZKMutableMap* EnvironmentMap() = 0;
  virtual const data::IZKString* CurrentDirectory() = 0;
  virtual void SetCurrentDirectory(const data::IZKString* path) = 0;
  // As the system gives it, with its trailing separator.
  virtual const data::IZKString* TempDirectory() const = 0;
  // The platform's null device (Windows' "NUL").
  virtual const data::IZKString* NullDevice() const = 0;
  virtual const data::IZKString* UserName() const = 0;
  // USERPROFILE, or the null device when it is not set.
  virtual const data::IZKString* HomeDirectory() = 0;
  // The roaming application-data folder, joined with `subPath` when one is given.
  virtual const data::IZKString* GetAppDataDirectory(const data::IZKString* subPath) const = 0;
  // The temporary folder, joined with `subPath` when one is given.
  virtual const data::IZKString* GetTempDirectory(const data::IZKString* subPath) const = 0;
};

}  // namespace kadrel::system
