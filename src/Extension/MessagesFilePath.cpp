/*
 * Picks the messages file for a locale by building three candidate paths in order of priority and
 * returning the first that exists. The locale's own folder may hold a fallback file naming another
 * locale; that name passes through IsPlainLocaleName before it becomes part of a path. Problems
 * with the fallback file end as a null name, which leaves the default candidates in place.
 */
#include "Extension/MessagesFilePath.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>
#include <string>

#include "Utility/BoundedFileChannel.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Path.h"

namespace quaxo::extension {

namespace {

// A fallback file holds one short line; anything larger is not one.
constexpr int64_t kMaxFallbackFileBytes = 64 * 1024;

// The "fallback" value of the INI file, or null when the file cannot be read or has none.
const kadrel::data::IZKString* ReadFallbackLocale(const kadrel::data::IZKString* path) {
  try {
    // Two handlers are needed below: read_ini reports a syntax error with an exception derived
    // from std::exception, while kadrel calls throw ZKException. Either one ends in the null
    // return.
    std::istringstream text(ReadBoundedFile(path, kMaxFallbackFileBytes));
    boost::property_tree::ptree tree;
    boost::property_tree::read_ini(text, tree);
    auto value = tree.get_optional<std::string>("fallback");
    if (!value) return nullptr;
    return kadrel::data::StringFromUTF8Bytes(value->data(), static_cast<int32_t>(value->size()));
  } catch (const kadrel::base::ZKException&) {
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

bool IsPlainLocaleName(const kadrel::data::IZKString* name) {
  if (name == nullptr) return false;
  const int32_t length = name->Length();
  if (length == 0) return false;
  // Rejects exactly "." and ".."; a longer name such as "..." or a name such as ".x" passes this
  // test and goes on to the character check.
  if (length <= 2 && name->CharAt(0) == u'.' && (length == 1 || name->CharAt(1) == u'.')) return false;
  for (int32_t i = 0; i < length; ++i) {
    const char16_t unit = name->CharAt(i);
    if (unit == u'/' || unit == u'\\' || unit == u':' || unit < 0x20 || unit == 0x7F) return false;
  }
  return true;
}

const kadrel::data::IZKString* GetMessagesFilePath(const kadrel::data::IZKString* basePath,
                                                   const kadrel::data::IZKString* locale) {
  if (basePath == nullptr || locale == nullptr) kadrel::base::ThrowNullPtr();
  const kadrel::data::IZKString* messages = KADREL_LITERAL("messages.properties");
  const kadrel::data::IZKString* localeFolder = kadrel::io::CombinePath(basePath, KADREL_LITERAL("locale"));
  // Every candidate lies below it; most bundles have none.
  if (!kadrel::io::IsDirectory(localeFolder)) return nullptr;
  const kadrel::data::IZKString* ownFolder = kadrel::io::CombinePath(localeFolder, locale);
  const kadrel::data::IZKString* candidates[3] = {kadrel::io::CombinePath(ownFolder, messages), nullptr,
                                                  kadrel::io::CombinePath(localeFolder, messages)};
  // The locale's own file fills the first two slots, so that a fallback can replace slot 0 without
  // losing it. With no usable fallback the same path is just tested twice.
  candidates[1] = candidates[0];

  const kadrel::data::IZKString* fallbackFile =
      kadrel::io::CombinePath(ownFolder, KADREL_LITERAL("fallback.properties"));
  if (kadrel::io::FileExists(fallbackFile)) {
    const kadrel::data::IZKString* fallback = ReadFallbackLocale(fallbackFile);
    // For locale "de_AT" with fallback=de, the order becomes locale/de, locale/de_AT, then locale
    // itself. A null or empty fallback value fails the check and changes nothing.
    if (IsPlainLocaleName(fallback))
      candidates[0] = kadrel::io::CombinePath(kadrel::io::CombinePath(localeFolder, fallback), messages);
  }
  for (const kadrel::data::IZKString* candidate : candidates)
    if (kadrel::io::FileExists(candidate)) return candidate;
  return nullptr;
}

}  // namespace quaxo::extension
