// A copy of one application event as foundation values, kept by the start-on-event service
// for the extension it started. Immutable; null texts stay null.
#pragma once

#include <cstdint>

#include "Zorbel.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::zorbel::application {

class UndispatchedEvent final : public kadrel::IZKType {
 public:
  // Autoreleased copy of the record's fields.
  static UndispatchedEvent* New(const ZorbelEvent* event);

  const kadrel::data::IZKString* GetType() const { return m_type.Get(); }
  int32_t GetScope() const { return m_scope; }
  const kadrel::data::IZKString* GetAppId() const { return m_appId.Get(); }
  const kadrel::data::IZKString* GetExtensionId() const { return m_extensionId.Get(); }
  const kadrel::data::IZKString* GetData() const { return m_data.Get(); }

 private:
  explicit UndispatchedEvent(const ZorbelEvent* event);
  ~UndispatchedEvent() override;

  kadrel::ZKRef<const kadrel::data::IZKString> m_type;
  int32_t m_scope;
  kadrel::ZKRef<const kadrel::data::IZKString> m_appId;
  kadrel::ZKRef<const kadrel::data::IZKString> m_extensionId;
  kadrel::ZKRef<const kadrel::data::IZKString> m_data;
};

}  // namespace quaxo::zorbel::application
