#include "Extension/Extension.h"

#include "Extension/IExtensionRegistryVisitor.h"
#include "Extension/IVersion.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/List.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::extension {

namespace {

template <class T>
T* CopyOf(T* value) {
  return value == nullptr ? nullptr : static_cast<T*>(value->Clone());
}

}  // namespace

Extension* Extension::New(const ExtensionValues& values) {
  if (values.basePath == nullptr || values.bundleId == nullptr || values.bundleVersion == nullptr ||
      values.id == nullptr || values.mainPath == nullptr || values.type == nullptr)
    kadrel::base::ThrowNullPtr();
  return AutoRelease(new Extension(values));
}

Extension::Extension(const ExtensionValues& values) {
  // Everything that can throw comes first, so that a failure leaves nothing owned behind.
  const kadrel::data::IZKString* engine = values.scriptEngineId;
  if (engine == nullptr) engine = kadrel::data::Concat(values.id, KADREL_LITERAL("_Engine_Id"));
  kadrel::data::IZKList* events = values.startOnEvents;
  if (events == nullptr) events = kadrel::data::List::NewWithItems(0, nullptr);

  m_values.basePath = CopyOf(values.basePath);
  m_values.bundleId = CopyOf(values.bundleId);
  m_values.bundleVersion = Retain(values.bundleVersion);
  m_values.id = CopyOf(values.id);
  m_values.version = Retain(values.version);
  m_values.mainPath = CopyOf(values.mainPath);
  m_values.scriptPath = CopyOf(values.scriptPath);
  m_values.scriptEngineId = CopyOf(engine);
  m_values.engineCommandLineParameters = CopyOf(values.engineCommandLineParameters);
  m_values.autoVisible = Retain(values.autoVisible);
  m_values.hideOnClose = Retain(values.hideOnClose);
  m_values.startOnEvents = CopyOf(events);
  m_values.type = CopyOf(values.type);
  m_values.menu = CopyOf(values.menu);
  m_values.menuPlacement = CopyOf(values.menuPlacement);
  m_values.size = Retain(values.size);
  m_values.maxSize = Retain(values.maxSize);
  m_values.minSize = Retain(values.minSize);
  for (int i = 0; i < 5; ++i) m_values.icons[i] = CopyOf(values.icons[i]);
  for (int i = 0; i < 2; ++i) m_values.extensionData[i] = CopyOf(values.extensionData[i]);
  m_values.requiredRuntimes = CopyOf(values.requiredRuntimes);
  m_values.hostList = CopyOf(values.hostList);
}

Extension::~Extension() {
  Release(m_values.basePath);
  Release(m_values.bundleId);
  Release(m_values.bundleVersion);
  Release(m_values.id);
  Release(m_values.version);
  Release(m_values.mainPath);
  Release(m_values.scriptPath);
  Release(m_values.scriptEngineId);
  Release(m_values.engineCommandLineParameters);
  Release(m_values.autoVisible);
  Release(m_values.hideOnClose);
  Release(m_values.startOnEvents);
  Release(m_values.type);
  Release(m_values.menu);
  Release(m_values.menuPlacement);
  Release(m_values.size);
  Release(m_values.maxSize);
  Release(m_values.minSize);
  for (const kadrel::data::IZKString* icon : m_values.icons) Release(icon);
  for (const kadrel::data::IZKString* data : m_values.extensionData) Release(data);
  Release(m_values.requiredRuntimes);
  Release(m_values.hostList);
}

kadrel::data::IZKBool* Extension::GetHideOnClose() const {
  if (m_values.hideOnClose != nullptr) return m_values.hideOnClose;
  if (m_defaultHideOnClose == nullptr) m_defaultHideOnClose = kadrel::data::Bool::False();
  return m_defaultHideOnClose;
}

const kadrel::data::IZKString* Extension::GetIcon(int32_t kind) const {
  if (kind < 0 || kind > 4) kadrel::base::ThrowIllegalArgument("Unrecognized icon type");
  return m_values.icons[kind];
}

const kadrel::data::IZKString* Extension::GetExtensionData(int32_t kind) const {
  if (kind < 0 || kind > 1) kadrel::base::ThrowIllegalArgument("Unknow ExtensionDataType: %d", kind);
  return m_values.extensionData[kind];
}

bool Extension::Accept(IExtensionRegistryVisitor* visitor) {
  if (visitor == nullptr) kadrel::base::ThrowNullPtr();
  return visitor->Visit(this);
}

}  // namespace quaxo::extension
