/*
 * Reads messages files into maps of keys to values and keeps each map under its path, so that a
 * repeated lookup does not read the file again. The map and text lookups go through MapOf, and the
 * number lookup builds on the text lookup. Activate creates the cache and Deactivate drops it; a
 * lookup that reaches MapOf outside that span throws.
 */
#include "Services/Zorbel/LocalizationService.h"

#include "Services/Core/IServiceContext.h"
#include "Services/Zorbel/PropertyParser.h"
#include "Utility/BoundedFileChannel.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/Map.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/io/UnicodeReader.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::zorbel {

LocalizationService* LocalizationService::Create() { return AutoRelease(new LocalizationService()); }

LocalizationService::~LocalizationService() = default;

void LocalizationService::Activate(core::IServiceContext* context) {
  kadrel::data::MutableMap::Create(m_cache.Out());
  m_context.ResetRetaining(context);
}

void LocalizationService::Deactivate(core::IServiceContext*) {
  // Clearing first lets go of the file maps even if something else still holds the cache map.
  if (m_cache) m_cache->Clear();
  m_cache.Reset(nullptr);
  m_context.Reset(nullptr);
}

kadrel::data::IZKMutableMap* LocalizationService::MapOf(const kadrel::data::IZKString* path) {
  if (m_cache == nullptr) kadrel::base::ThrowIllegalState("LocalizationService is not active");
  // The unchecked cast holds because MapOf is the only place that adds entries, and it adds only
  // mutable maps.
  if (auto* cached = static_cast<kadrel::data::IZKMutableMap*>(m_cache->Get(path))) return cached;

  kadrel::data::MutableMap* map = kadrel::data::MutableMap::New();
  // Only a regular file of bounded size is read: a planted FIFO or device must not block or
  // flood the host's thread.
  auto* channel = extension::BoundedFileChannel::Open(path, kMaxFileBytes);
  // Opening happens before the try block, so a failure there reaches the caller as it was raised,
  // without the text added below.
  kadrel::io::UnicodeReader* reader = kadrel::io::UnicodeReader::New(channel, 0);
  try {
    PropertyParser::Parse(reader, map);
  } catch (const kadrel::base::ZKException& error) {
    // The reason alone would not tell a user which of the bundle's files to mend; the kind of
    // failure stays what it was.
    reader->Close();
    const char* format = "The messages file '%@' could not be read: %@";
    if (dynamic_cast<const kadrel::base::ZKOutOfRange*>(&error) != nullptr)
      kadrel::base::ThrowOutOfRange(format, path, error.Message());
    kadrel::base::ThrowException(format, path, error.Message());
  }
  reader->Close();
  kadrel::util::LogTo(kadrel::util::DefaultLog(), kadrel::util::kLogInfo, "Localization file for %@ was read", path);
  // Reached only after a complete parse, so a half-filled map never enters the cache and a failed
  // file is read again at the next call. The cast is needed because the map takes non-const keys.
  // The map returned is the cached one itself, not a copy, so a change made by a caller would show
  // in later lookups.
  m_cache->Put(const_cast<kadrel::data::IZKString*>(path), map);
  return map;
}

kadrel::data::IZKMap* LocalizationService::GetLocalizedMap(const kadrel::data::IZKString* path) {
  if (path == nullptr) return kadrel::data::Map::NewWithArrays(nullptr, nullptr, 0);
  return MapOf(path);
}

const kadrel::data::IZKString* LocalizationService::GetLocalizedString(const kadrel::data::IZKString* path,
                                                                       const kadrel::data::IZKString* key,
                                                                       const kadrel::data::IZKString* defaultValue) {
  if (path == nullptr || key == nullptr) return defaultValue;
  auto* value = static_cast<const kadrel::data::IZKString*>(MapOf(path)->Get(key));
  return value == nullptr ? defaultValue : value;
}

kadrel::data::IZKNumber* LocalizationService::GetLocalizedInt(const kadrel::data::IZKString* path,
                                                              const kadrel::data::IZKString* key,
                                                              kadrel::data::IZKNumber* defaultValue) {
  // Null as the default marks a missing value, which keeps it apart from a text without a number:
  // "12 items" gives 12, "abc" gives 0, and an absent key gives defaultValue.
  const kadrel::data::IZKString* text = GetLocalizedString(path, key, nullptr);
  if (text == nullptr) return defaultValue;
  return kadrel::data::Int::FromInt32(kadrel::data::IntValue(text));
}

}  // namespace quaxo::services::zorbel
