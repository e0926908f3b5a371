#include "Extension/InvalidExtensionManifest.h"

#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/List.h"
#include "kadrel/io/Files.h"
#include "kadrel/util/Date.h"

namespace quaxo::extension {

InvalidExtensionManifest* InvalidExtensionManifest::New(const kadrel::data::IZKString* path) {
  kadrel::util::Date* date = nullptr;
  try {
    if (path != nullptr && kadrel::io::FileExists(path)) date = kadrel::io::ModificationDate(path);
  } catch (const kadrel::base::ZKException&) {
  }
  // A null path, a missing file and a failed date query all arrive here with date still null, so
  // GetModDate has a date to return in each case.
  if (date == nullptr) date = kadrel::util::Date::FromSeconds(0);
  return AutoRelease(new InvalidExtensionManifest(path, date, kadrel::data::List::NewWithItems(0, nullptr)));
}

InvalidExtensionManifest::InvalidExtensionManifest(const kadrel::data::IZKString* path, kadrel::util::Date* date,
                                                   kadrel::data::IZKList* extensions)
    : m_path(path == nullptr ? nullptr : path->Clone()), m_date(Retain(date)), m_extensions(Retain(extensions)) {}

InvalidExtensionManifest::~InvalidExtensionManifest() = default;

}  // namespace quaxo::extension
