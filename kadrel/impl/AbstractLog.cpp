/*
 * Builds a log's description by appending the name of its level, read at that moment.
 */
#include "kadrel/impl/AbstractLog.h"

#include "kadrel/util/Format.h"
#include "kadrel/util/Log.h"

namespace kadrel::impl {

void AbstractLog::Describe(data::IZKStringAppender* out) const {
  IZKType::Describe(out);
  util::Format(out, " { level = %s }", util::LevelName(GetLevel()));
}

}  // namespace kadrel::impl
