// A log that writes its lines to a file, for the program's log file.
#pragma once

#include "kadrel/util/StdStreamLog.h"

namespace kadrel::data {
class IZKString;
}

namespace kadrel::util {

// An autoreleased log at level 3 (INFO) on the file at `path`, opened for writing (shared for
// reading, writing and deletion), write-through, created when missing, every write at its end;
// without `append` the file is emptied. A file that is empty after opening first receives the
// UTF-8 byte-order mark EF BB BF. A null path throws ZKNullPtr; failures to open are the file
// channel's system errors.
StdStreamLog* OpenFileLog(const data::IZKString* path, bool append);

}  // namespace kadrel::util
