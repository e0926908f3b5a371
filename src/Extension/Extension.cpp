/*
 * Holds the values that describe one extension. New checks the required ones, and the constructor
 * then clones or retains each value into m_values and fills in defaults for the engine id and the
 * start events. The getters return pointers to what is held there without copying, and Accept
 * hands the object to a registry visitor.
 */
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

// Passes null through, so optional values need no test at the call. The clone already belongs to
// the caller, hence Reset, which takes it over, and not ResetRetaining, which would add a second
// reference.
template <class T>
T* CopyOf(T* value) {
  return value == nullptr ? nullptr : static_cast<T*>(value->Clone());
}

}  // namespace

Extension* Extension::New(const ExtensionValues& values) {
  // These six are required; the other values may be null and are then stored as null or replaced
  // by a default in the constructor.
  if (values.basePath == nullptr || values.bundleId == nullptr || values.bundleVersion == nullptr ||
      values.id == nullptr || values.mainPath == nullptr || values.type == nullptr)
    kadrel::base::ThrowNullPtr();
  return AutoRelease(new Extension(values));
}

Extension::Extension(const ExtensionValues& values) {
  const kadrel::data::IZKString* engine = values.scriptEngineId;
  // An extension without its own engine id gets one derived from its id, so "abc" becomes
  // "abc_Engine_Id". New has already ruled out a null id.
  if (engine == nullptr) engine = kadrel::data::Concat(values.id, KADREL_LITERAL("_Engine_Id"));
  kadrel::data::IZKList* events = values.startOnEvents;
  // A missing list becomes an empty one, so the stored value can be walked without a null test.
  if (events == nullptr) events = kadrel::data::List::NewWithItems(0, nullptr);

  // Cloned values are cut off from later changes to the caller's objects. The versions, flags and
  // sizes are retained instead and stay shared with the caller.
  m_values.basePath.Reset(CopyOf(values.basePath));
  m_values.bundleId.Reset(CopyOf(values.bundleId));
  m_values.bundleVersion.ResetRetaining(values.bundleVersion);
  m_values.id.Reset(CopyOf(values.id));
  m_values.version.ResetRetaining(values.version);
  m_values.mainPath.Reset(CopyOf(values.mainPath));
  m_values.scriptPath.Reset(CopyOf(values.scriptPath));
  m_values.scriptEngineId.Reset(CopyOf(engine));
  m_values.engineCommandLineParameters.Reset(CopyOf(values.engineCommandLineParameters));
  m_values.autoVisible.ResetRetaining(values.autoVisible);
  m_values.hideOnClose.ResetRetaining(values.hideOnClose);
  m_values.startOnEvents.Reset(CopyOf(events));
  m_values.type.Reset(CopyOf(values.type));
  m_values.menu.Reset(CopyOf(values.menu));
  m_values.menuPlacement.Reset(CopyOf(values.menuPlacement));
  m_values.size.ResetRetaining(values.size);
  m_values.maxSize.ResetRetaining(values.maxSize);
  m_values.minSize.ResetRetaining(values.minSize);
  // The counts 5 and 2 must agree with the ranges accepted by GetIcon and GetExtensionData and
  // with the entries listed in PrefetchValues.
  for (int i = 0; i < 5; ++i) m_values.icons[i].Reset(CopyOf(values.icons[i]));
  for (int i = 0; i < 2; ++i) m_values.extensionData[i].Reset(CopyOf(values.extensionData[i]));
  m_values.requiredRuntimes.Reset(CopyOf(values.requiredRuntimes));
  m_values.hostList.Reset(CopyOf(values.hostList));
}

Extension::~Extension() = default;

// An unset value reads as false. The default is kept in its own member on first use, so
// m_values.hideOnClose stays null.
kadrel::data::IZKBool* Extension::GetHideOnClose() const {
  if (m_values.hideOnClose) return m_values.hideOnClose.Get();
  if (m_defaultHideOnClose == nullptr) m_defaultHideOnClose = kadrel::data::Bool::False();
  return m_defaultHideOnClose;
}

const kadrel::data::IZKString* Extension::GetIcon(int32_t kind) const {
  // Checked before indexing: 0 to 4 are valid, while -1 and 5 throw. A valid kind without an icon
  // returns null.
  if (kind < 0 || kind > 4) kadrel::base::ThrowIllegalArgument("Unrecognized icon type");
  return m_values.icons[kind].Get();
}

const kadrel::data::IZKString* Extension::GetExtensionData(int32_t kind) const {
  // Accepts 0 and 1 only; the message carries the refused number, such as 2.
  if (kind < 0 || kind > 1) kadrel::base::ThrowIllegalArgument("Unknow ExtensionDataType: %d", kind);
  return m_values.extensionData[kind].Get();
}

// Hints to the processor to load the held objects into its cache before they are read; it changes
// no state. The list is kept by hand, and a value left out costs speed, not correctness.
void Extension::PrefetchValues() const {
  const OwnedValues& v = m_values;
  const void* values[] = {v.basePath.Get(),
                          v.bundleId.Get(),
                          v.bundleVersion.Get(),
                          v.id.Get(),
                          v.version.Get(),
                          v.mainPath.Get(),
                          v.scriptPath.Get(),
                          v.scriptEngineId.Get(),
                          v.engineCommandLineParameters.Get(),
                          v.autoVisible.Get(),
                          v.hideOnClose.Get(),
                          v.startOnEvents.Get(),
                          v.type.Get(),
                          v.menu.Get(),
                          v.menuPlacement.Get(),
                          v.size.Get(),
                          v.maxSize.Get(),
                          v.minSize.Get(),
                          v.icons[0].Get(),
                          v.icons[1].Get(),
                          v.icons[2].Get(),
                          v.icons[3].Get(),
                          v.icons[4].Get(),
                          v.extensionData[0].Get(),
                          v.extensionData[1].Get(),
                          v.requiredRuntimes.Get(),
                          v.hostList.Get()};
  for (const void* value : values)
    if (value != nullptr) __builtin_prefetch(value);
}

bool Extension::Accept(IExtensionRegistryVisitor* visitor) {
  if (visitor == nullptr) kadrel::base::ThrowNullPtr();
  // The visitor's answer is passed back unchanged, so its meaning is for the visitor and the
  // caller to agree on.
  return visitor->Visit(this);
}

}  // namespace quaxo::extension
