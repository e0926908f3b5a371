/*
 * Reads a whole manifest in the constructor and turns each usable extension into an Extension
 * record. The root data, required runtimes and global host list come first, then the test of host,
 * locale and runtime, and only a manifest that fits has its extensions read. For each extension
 * the DispatchInfo elements are gathered into slots by a table of rules per manifest family, then
 * checked, then turned into a record. What goes wrong in building one record costs that extension
 * alone, while anything raised before that leaves the constructor and costs the manifest. The
 * document is let go at the end, so later calls work from what was kept.
 */
#include "Extension/ExtensionManifestReader.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <memory>
#include <utility>
#include <vector>

#include "Extension/Extension.h"
#include "Extension/ExtensionManifestFactory.h"
#include "Extension/IVersion.h"
#include "Extension/IVersionRange.h"
#include "Extension/MessagesFilePath.h"
#include "Extension/Runtime.h"
#include "Extension/Size.h"
#include "Extension/VersionParser.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Zorbel/ILocalizationService.h"
#include "Utility/DesktopSize.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/impl/StringReader.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/Date.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::extension {

namespace {

using internal::Report;
using kadrel::data::IZKString;
using kadrel::util::kLogDebug;
using kadrel::util::kLogError;
using kadrel::util::kLogInfo;

// More extensions than any bundle has; a manifest listing more is refused, which bounds the
// work of the per-extension lookups.
constexpr int32_t kMaxExtensions = 256;

// The icon slots must stay together and in this order, because the code reaches them as
// kIconNormal plus an index that also selects the message and the record's icon. kSlotCount sizes
// the slot array and must stay last.
enum Slot : int32_t {
  kMainPath,
  kScriptPath,
  kScriptEngine,
  kEngineParameters,
  kAutoVisible,
  kHideOnClose,
  kStartOn,
  kType,
  kMenu,
  kMenuPlacement,
  kPercentHeight,
  kPercentWidth,
  kHeight,
  kWidth,
  kMaxHeight,
  kMaxWidth,
  kMinHeight,
  kMinWidth,
  kIconNormal,
  kIconDisabled,
  kIconRollOver,
  kIconDarkNormal,
  kIconDarkRollOver,
  kSlotCount,
};

// Where a slot's value is in a DispatchInfo element, and which families read it.
struct SlotRule {
  Slot slot;
  // An interned literal: its UTF-8 form costs nothing at each evaluation.
  const IZKString* (*path)();
  // True when the matches are gathered into a list of strings; otherwise the slot takes a single
  // text. DispatchInfo::Text and List cast without a test, so a slot must be read in the form its
  // rules fill.
  bool list;
  // Both bounds are included: 2 to 3 means the families 2 and 3.
  int32_t firstFamily;
  int32_t lastFamily;
};

// A slot may have several rules as long as their families do not overlap, as kMainPath shows:
// SwfPath up to 3, MainPath from 4. A slot without a rule for the family stays null, and the later
// steps then treat it as a value not given.
const SlotRule kSlotRules[] = {
    {kMainPath, []() -> const IZKString* { return KADREL_LITERAL("./Resources/SwfPath/text()"); }, false, 2, 3},
    {kMainPath, []() -> const IZKString* { return KADREL_LITERAL("./Resources/MainPath/text()"); }, false, 4, 7},
    {kScriptPath, []() -> const IZKString* { return KADREL_LITERAL("./Resources/ScriptPath/text()"); }, false, 2, 7},
    {kScriptEngine, []() -> const IZKString* { return KADREL_LITERAL("./Resources/ScriptPath/@Engine"); }, false, 2, 7},
    {kEngineParameters,
     []() -> const IZKString* { return KADREL_LITERAL("./Resources/EngineCommandLine/Parameter/text()"); }, true, 5, 7},
    {kAutoVisible, []() -> const IZKString* { return KADREL_LITERAL("./Lifecycle/AutoVisible/text()"); }, false, 2, 7},
    {kHideOnClose, []() -> const IZKString* { return KADREL_LITERAL("./Lifecycle/HideOnClose/text()"); }, false, 7, 7},
    {kStartOn, []() -> const IZKString* { return KADREL_LITERAL("./Lifecycle/StartOn/Event/text()"); }, true, 2, 7},
    {kType, []() -> const IZKString* { return KADREL_LITERAL("./UI/Type/text()"); }, false, 2, 7},
    {kMenu, []() -> const IZKString* { return KADREL_LITERAL("./UI/Menu/text()"); }, false, 2, 7},
    {kMenuPlacement, []() -> const IZKString* { return KADREL_LITERAL("./UI/Menu/@Placement"); }, false, 2, 7},
    {kPercentHeight,
     []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/ScreenPercentage/Height/text()"); }, false, 6, 7},
    {kPercentWidth, []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/ScreenPercentage/Width/text()"); },
     false, 6, 7},
    {kHeight, []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/Size/Height/text()"); }, false, 2, 7},
    {kWidth, []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/Size/Width/text()"); }, false, 2, 7},
    {kMaxHeight, []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/MaxSize/Height/text()"); }, false, 2,
     7},
    {kMaxWidth, []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/MaxSize/Width/text()"); }, false, 2, 7},
    {kMinHeight, []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/MinSize/Height/text()"); }, false, 2,
     7},
    {kMinWidth, []() -> const IZKString* { return KADREL_LITERAL("./UI/Geometry/MinSize/Width/text()"); }, false, 2, 7},
    {kIconNormal, []() -> const IZKString* { return KADREL_LITERAL("./UI/Icons/Icon[@Type='Normal']/text()"); }, false,
     2, 7},
    {kIconDisabled, []() -> const IZKString* { return KADREL_LITERAL("./UI/Icons/Icon[@Type='Disabled']/text()"); },
     false, 2, 7},
    {kIconRollOver, []() -> const IZKString* { return KADREL_LITERAL("./UI/Icons/Icon[@Type='RollOver']/text()"); },
     false, 2, 7},
    {kIconDarkNormal, []() -> const IZKString* { return KADREL_LITERAL("./UI/Icons/Icon[@Type='DarkNormal']/text()"); },
     false, 3, 7},
    {kIconDarkRollOver,
     []() -> const IZKString* { return KADREL_LITERAL("./UI/Icons/Icon[@Type='DarkRollOver']/text()"); }, false, 3, 7},
};

// Indexed like the icon slots, so entry 3 belongs to kIconDarkNormal.
const char* const kIconMessages[] = {
    "IconPath (Normal) is not properly defined (%@)",       "IconPath (Disabled) is not properly defined (%@)",
    "IconPath (RollOver) is not properly defined (%@)",     "IconPath (DarkNormal) is not properly defined (%@)",
    "IconPath (DarkRollOver) is not properly defined (%@)",
};

bool IsSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// Whether the value, white space around it left out, reads "%key" (not "%%..."), which is what
// localisation replaces; asked without making the trimmed copy.
bool IsLocalizationKey(const IZKString* value) {
  kadrel::impl::StringReader units(value);
  const int32_t length = units.Length();
  int32_t start = 0;
  while (start < length && std::iswspace(static_cast<wint_t>(units.At(start))) != 0) ++start;
  // " %title" is a key and "%%title" is not. A lone "%" counts as one too, as nothing follows that
  // could be a second sign.
  return start < length && units.At(start) == u'%' && (start + 1 == length || units.At(start + 1) != u'%');
}

// Null equals nothing, which lets the callers compare slots that may be empty.
bool Is(const IZKString* value, const IZKString* literal) { return value != nullptr && value->Equals(literal); }

const IZKString* Required(const IZKString* value) {
  if (value == nullptr) kadrel::base::ThrowNullPtr();
  return value;
}

}  // namespace

// The values read from the DispatchInfo elements of one extension, each a string, a list of
// strings or null (autoreleased in the reading's pool).
struct ExtensionManifestReader::DispatchInfo {
  kadrel::IZKType* slots[kSlotCount] = {};
  const IZKString* defaultData = nullptr;
  const IZKString* specialData = nullptr;

  const IZKString* Text(Slot slot) const { return static_cast<const IZKString*>(slots[slot]); }
  kadrel::data::IZKList* List(Slot slot) const { return static_cast<kadrel::data::IZKList*>(slots[slot]); }
};

struct ExtensionManifestReader::ExtensionData {
  const IZKString* id = nullptr;
  const IZKString* versionText = nullptr;
  // Stays null until a matching DispatchInfo element is found; Check takes that as the sign of an
  // incomplete extension.
  std::unique_ptr<DispatchInfo> info;
};

// Accepts only paths that begin with "./" and never climb above the bundle folder, not even for a
// moment. Resolve relies on this, for it cuts off the first two characters without looking at
// them.
bool IsRelativeBundlePath(const IZKString* path) {
  if (path == nullptr) return false;
  kadrel::impl::StringReader units(path);
  const int32_t length = units.Length();
  // Only the forward slash counts here, while both kinds of slash separate the later parts.
  if (length < 2 || units.At(0) != u'.' || units.At(1) != u'/') return false;
  // "./" followed by a separator would be joined as a rooted path, outside the bundle.
  if (length > 2 && IsSeparator(units.At(2))) return false;
  // The depth below the bundle folder. "./a/../b" goes 1, 0, 1 and passes; "./a/../../b" goes 1,
  // 0, -1 and is refused, whatever follows.
  int32_t level = 0;
  for (int32_t start = 2; start <= length;) {
    int32_t end = start;
    while (end < length && !IsSeparator(units.At(end))) {
      // A drive ("C:") would make the joined path absolute on Windows.
      if (units.At(end) == u':') return false;
      ++end;
    }
    const int32_t size = end - start;
    if (size == 2 && units.At(start) == u'.' && units.At(start + 1) == u'.') {
      if (--level < 0) return false;
    } else if (size > 0 && !(size == 1 && units.At(start) == u'.')) {
      ++level;
    }
    start = end + 1;
  }
  return true;
}

// Reads optional white space, a sign and digits, and succeeds for values from 0 to `largest`.
// Reading stops at the first other character, so "300px" gives 300. On failure *value is left
// untouched, which lets a caller put its own fallback there first.
bool ReadBoundedInteger(const IZKString* text, int32_t largest, int32_t* value) {
  if (text == nullptr) return false;
  kadrel::impl::StringReader units(text);
  const int32_t length = units.Length();
  int32_t i = 0;
  while (i < length && (units.At(i) == u' ' || (units.At(i) >= u'\t' && units.At(i) <= u'\r'))) ++i;
  bool negative = false;
  // The comparison uses the sign and the increment steps over it, for plus and minus alike.
  if (i < length && (units.At(i) == u'+' || units.At(i) == u'-')) negative = units.At(i++) == u'-';
  int64_t number = 0;
  int32_t digits = 0;
  for (; i < length && units.At(i) >= u'0' && units.At(i) <= u'9'; ++i, ++digits) {
    // Stops growing once past the bound, so no text can overflow it.
    if (number <= largest) number = number * 10 + (units.At(i) - u'0');
  }
  // "-0" passes as 0, while "-5" is refused although its digits lie within the bound.
  if (digits == 0 || (negative && number != 0) || number > largest) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// Gives a share from 0 to 100. With a percent sign the text before it may have a fraction, so
// "12.5%" gives 12.5; without one only the leading whole number counts, so "12.5" gives 12. "150%"
// is cut to 100, and a negative or unreadable value raises.
double ReadScreenPercentage(const IZKString* text) {
  if (text == nullptr) kadrel::base::ThrowNullPtr();
  double percentage = 0;
  const kadrel::data::ZKRange sign = kadrel::data::RangeOf(text, KADREL_LITERAL("%"));
  bool read = true;
  if (sign.location >= 0) {
    try {
      percentage = kadrel::data::ToDouble(kadrel::data::Substring(text, {0, sign.location}));
    } catch (const kadrel::base::ZKException&) {
      // Swallowed here so that both ways of failing end in the one message below, which quotes the
      // original text.
      read = false;
    }
  } else {
    int32_t whole = 0;
    read = ReadBoundedInteger(text, INT32_MAX, &whole);
    percentage = whole;
  }
  // The finite test is needed apart from the sign test, since a comparison with NaN is false and
  // would let it through.
  if (!read || !std::isfinite(percentage) || percentage < 0)
    kadrel::base::ThrowIllegalArgument("ScreenPercentage '%@' is not a number from 0 to 100", text);
  return percentage > 100 ? 100 : percentage;
}

ExtensionManifestReader::ExtensionManifestReader(int32_t family, services::core::IServiceContext* context,
                                                 const IZKString* path, xml::IXPathEvaluator* document)
    : m_family(family), m_document(kadrel::IZKType::Retain(document)) {
  if (context == nullptr || path == nullptr || document == nullptr) kadrel::base::ThrowNullPtr();
  m_localization.ResetRetaining(services::core::GetServiceAs<services::zorbel::ILocalizationService>(context));
  m_environment.ResetRetaining(services::core::GetServiceAs<services::host::IEnvironment>(context));
  // The list is made before the reading, so a manifest that does not fit has an empty list of
  // extensions and not a null one.
  kadrel::data::MutableList::Create(m_extensions.Out(), 10);
  m_path.Reset(path->Clone());
  // Two levels up from the file: for "/x/Bundle/sub/manifest.xml" this is "/x/Bundle". The paths
  // in the manifest are relative to it.
  m_bundleFolder.Reset(kadrel::io::ParentDirectory(kadrel::io::ParentDirectory(m_path.Get()))->Clone());
  // This must be the caller's own `path` and not the copy in m_path: the factory recognises the
  // file it has already queried by the pointer.
  m_modDate.ResetRetaining(ManifestModificationDate(path));
  Read();
  // Nothing reads the parsed document after this: kept, it would hold every installed
  // manifest's whole tree in memory for as long as the manifest lives.
  m_document.Reset(nullptr);
  // The host-list part holds a reference of its own, so the document goes only when both have let
  // go.
  ReleaseDocument();
}

ExtensionManifestReader::~ExtensionManifestReader() = default;

kadrel::data::IZKList* ExtensionManifestReader::Extensions() const { return m_extensions.Get(); }

// The order matters: the fit test needs the runtimes and the global host list, and the records
// need the bundle id and version. A manifest that does not fit is no error; it returns early
// without m_valid being set here and keeps what was read so far.
void ExtensionManifestReader::Read() {
  ReadRoot();
  ReadRequiredRuntimes();
  ParseHostList(m_document.Get());
  if (!FitsHostLocaleAndPlatform()) return;
  ReadExtensions();
  m_valid = 1;
}

// All three parts are mandatory, and a missing one raises, which ends the reading of the whole
// manifest.
void ExtensionManifestReader::ReadRoot() {
  xml::IXPathNode* root = m_document->Evaluate(KADREL_LITERAL("/ExtensionManifest"))->GetFirstNode();
  if (!root->IsValid())
    kadrel::base::ThrowIllegalArgument("The ExtensionManifest in '%@' does not contain an ExtensionManifest tag",
                                       m_bundleFolder.Get());
  const IZKString* id = root->GetAttributeValue(KADREL_LITERAL("ExtensionBundleId"));
  if (id == nullptr)
    kadrel::base::ThrowIllegalArgument("The ExtensionManifest in '%@' does not contain an ExtensionBundleId",
                                       m_bundleFolder.Get());
  const IZKString* version = root->GetAttributeValue(KADREL_LITERAL("ExtensionBundleVersion"));
  if (version == nullptr)
    kadrel::base::ThrowIllegalArgument("The ExtensionManifest in '%@' does not contain an ExtensionBundleVersion",
                                       m_bundleFolder.Get());
  // Cloned because the id is needed after the document it was read from has been released.
  m_bundleId.Reset(id->Clone());
  m_bundleVersion.ResetRetaining(ParseVersion(version));
}

void ExtensionManifestReader::ReadRequiredRuntimes() {
  kadrel::data::IZKList* nodes =
      m_document
          ->Evaluate(KADREL_LITERAL("/ExtensionManifest/ExecutionEnvironment/RequiredRuntimeList/RequiredRuntime"))
          ->GetNodes();
  for (int32_t i = 0; i < nodes->Count(); ++i) {
    auto* node = static_cast<xml::IXPathNode*>(nodes->ObjectAt(i));
    const IZKString* name = node->GetAttributeValue(KADREL_LITERAL("Name"));
    const IZKString* version = node->GetAttributeValue(KADREL_LITERAL("Version"));
    if (name == nullptr)
      kadrel::base::ThrowIllegalArgument("The Name attribute of the RequiredRuntime element is missing");
    if (version == nullptr)
      kadrel::base::ThrowIllegalArgument("The Version attribute of the RequiredRuntime element is missing");
    // Any other name refuses the manifest and does not merely skip the element.
    if (!name->Equals(KADREL_LITERAL("QUAXO")))
      kadrel::base::ThrowIllegalArgument("Illegal value for Name attribute of RequiredRuntime element: %@", name);
    if (m_requiredRuntimes) {
      for (int32_t j = 0; j < m_requiredRuntimes->Count(); ++j) {
        auto* known = static_cast<IExtension::IRuntime*>(m_requiredRuntimes->ObjectAt(j));
        // As each name must be the same one, a second RequiredRuntime element always meets the
        // first here and raises, so the list never holds more than one.
        if (name->Equals(known->GetName()))
          kadrel::base::ThrowIllegalArgument("Found multiple RequiredRuntime elements with same Name: %@", name);
      }
    }
    Runtime* runtime = Runtime::New(name, ParseVersionRange(version));
    // Made only when there is something to put in, so null stands for no requirement and is passed
    // on to the records as such.
    if (m_requiredRuntimes == nullptr) kadrel::data::MutableList::Create(m_requiredRuntimes.Out());
    m_requiredRuntimes->Add(runtime);
    Report(kLogDebug, "Found RequiredRuntime with name '%@' and version '%@'", name, version);
  }
}

bool ExtensionManifestReader::FitsHostLocaleAndPlatform() {
  // This also settles the answer of IsValidForHost while the document is there; later calls get it
  // from memory.
  if (!IsValidForHost(m_environment->GetAppName(), m_environment->GetAppVersion())) {
    Report(kLogInfo, "ExtensionManifest is not valid for this host ");
    Report(kLogInfo, "ExtensionManifest is not valid for this host (%@)", m_path.Get());
    return false;
  }
  const IZKString* locale = m_environment->GetLocale();
  const xml::XPathVariable code{"locale", locale};
  xml::IXPathNode* localeNode =
      locale == nullptr
          ? nullptr
          : m_document
                ->EvaluateWith(
                    KADREL_LITERAL("/ExtensionManifest/ExecutionEnvironment/LocaleList/Locale[@Code=$locale] | "
                                   "/ExtensionManifest/ExecutionEnvironment/LocaleList/Locale[@Code='All']"),
                    &code, 1)
                ->GetFirstNode();
  if (localeNode == nullptr || !localeNode->IsValid()) {
    Report(kLogInfo, "ExtensionManifest is not valid for this locale (%@)", m_path.Get());
    return false;
  }
  // A manifest that names no runtime fits them all.
  if (m_requiredRuntimes == nullptr || m_requiredRuntimes->Count() == 0) return true;
  for (int32_t i = 0; i < m_requiredRuntimes->Count(); ++i) {
    auto* runtime = static_cast<IExtension::IRuntime*>(m_requiredRuntimes->ObjectAt(i));
    if (!Is(runtime->GetName(), KADREL_LITERAL("QUAXO"))) continue;
    IVersionRange* range = runtime->GetVersionRange();
    const IZKString* platform = m_environment->GetPlatformVersion();
    IVersion* version = platform == nullptr ? nullptr : ParseVersion(platform);
    // A platform version or range that is missing counts as not fitting, so a stated requirement
    // is never passed over.
    if (range != nullptr && version != nullptr && range->Contains(version)) return true;
    break;
  }
  Report(kLogInfo, "ExtensionManifest is not valid for this QUAXO runtime (%@)", m_path.Get());
  return false;
}

const IZKString* ExtensionManifestReader::MessagesFile() const {
  if (!m_messagesFileSought) {
    // Set before the search and apart from the result, so that a bundle without a messages file is
    // searched only once and not again for each localised value.
    m_messagesFileSought = true;
    const IZKString* messages = GetMessagesFilePath(m_bundleFolder.Get(), m_environment->GetUILocale());
    m_messagesFile.Reset(messages == nullptr ? nullptr : messages->Clone());
  }
  return m_messagesFile.Get();
}

const IZKString* ExtensionManifestReader::Localize(const IZKString* value) const {
  // Most callers hand over plain text and get the same object back. Only a value that as a whole
  // is a key is replaced; a "%" in the middle of a text is left alone.
  if (value == nullptr || !IsLocalizationKey(value)) return value;
  const IZKString* messages = MessagesFile();
  if (messages == nullptr) return value;
  // Trim comes first so that the character cut off is the percent sign: " %title " looks up
  // "title".
  return m_localization->GetLocalizedString(messages, kadrel::data::SubstringFrom(kadrel::data::Trim(value), 1), value);
}

// Gives the ExtensionData element as XML text, its tags included, or null when there is none. The
// content is localised only if all of it is a single key, so the tags have to come off before the
// test and go back on after it.
const IZKString* ExtensionManifestReader::ReadExtensionData(xml::IXPathNode* dispatchInfo) const {
  xml::IXPathNode* element = dispatchInfo->Evaluate(KADREL_LITERAL("./ExtensionData"))->GetFirstNode();
  if (!element->IsValid()) return nullptr;
  const IZKString* dumped = element->DumpNode();
  if (dumped == nullptr) return nullptr;
  kadrel::data::MutableString* inner = kadrel::data::MutableCopy(dumped);
  kadrel::data::ReplaceAll(inner, KADREL_LITERAL("<ExtensionData>"), kadrel::data::EmptyString());
  kadrel::data::ReplaceAll(inner, KADREL_LITERAL("</ExtensionData>"), kadrel::data::EmptyString());
  const IZKString* copy = kadrel::data::TakeString(inner);
  const IZKString* localized = Localize(copy);
  // Nothing was replaced, so the text as first dumped is returned and needs no second parse.
  if (localized->Equals(copy)) return dumped;
  const IZKString* wrapped = kadrel::data::StringWithFormat("<ExtensionData>%@</ExtensionData>", localized);
  // The localised text comes from the messages file and has not been parsed as part of the
  // manifest, so the result is parsed once just to test it. This raises outside CreateRecord and
  // so ends the reading of the whole manifest.
  if (!xml::XPathEvaluator::New(wrapped->UTF8String(), m_path.Get())->IsValid())
    kadrel::base::ThrowIllegalArgument("The xml value is not well formed\n%@", wrapped);
  return wrapped;
}

void ExtensionManifestReader::ReadDispatchInfo(xml::IXPathNode* element, ExtensionData* extension,
                                               bool hostSpecific) const {
  // A missing element leaves extension->info as it is. If neither the default nor the
  // host-specific element exists, it stays null and Check turns the extension away.
  if (!element->IsValid()) return;
  // The second element read for an extension writes into the same slots as the first, which is
  // what merges the two.
  if (!extension->info) extension->info = std::make_unique<DispatchInfo>();
  DispatchInfo& info = *extension->info;
  const IZKString* data = ReadExtensionData(element);
  (hostSpecific ? info.specialData : info.defaultData) = data;
  for (const SlotRule& rule : kSlotRules) {
    // Rules of other families are not evaluated at all, so a MainPath in a 2.0 manifest goes
    // unnoticed.
    if (m_family < rule.firstFamily || m_family > rule.lastFamily) continue;
    // From 7.0 on the host-specific element is read first and the default one only fills in.
    if (m_family >= 7 && info.slots[rule.slot] != nullptr) continue;
    if (!rule.list) {
      const IZKString* text = element->EvaluateStringValue(rule.path());
      // Only a value that was found is stored, so a host-specific element without, say, a Menu
      // does not wipe out the default one.
      if (text != nullptr) info.slots[rule.slot] = const_cast<IZKString*>(Localize(text));
      continue;
    }
    // The result and its nodes go as soon as the values are taken, not with the manifest, so
    // that the next query is served the blocks this one gave back.
    kadrel::IZKType* values = nullptr;
    {
      kadrel::base::AutoReleasePoolScope query;
      kadrel::data::IZKList* nodes = element->Evaluate(rule.path())->GetNodes();
      // Leaves the slot as it was, so a host-specific element without events keeps the default
      // list. A list is taken whole from one element, never mixed from both.
      if (nodes->Count() == 0) continue;
      kadrel::data::MutableList* texts = kadrel::data::MutableList::New(nodes->Count());
      for (int32_t i = 0; i < nodes->Count(); ++i) {
        const IZKString* text = static_cast<xml::IXPathNode*>(nodes->ObjectAt(i))->GetStringValue();
        if (text != nullptr) texts->Add(const_cast<IZKString*>(Localize(text)));
      }
      // The list would go with the pool at the end of this block, so it needs a reference that
      // outlives it. The strings are held by the list.
      values = kadrel::IZKType::Retain(texts);
    }
    // Given to the outer pool only now: inside the block the inner pool would have taken this
    // reference as well.
    info.slots[rule.slot] = kadrel::IZKType::AutoRelease(values);
  }
}

void ExtensionManifestReader::ReadDispatchInfos(ExtensionData* extension, bool ownHostList) const {
  // "$id" the extension's id, "$host" the host's name or id.
  auto first = [&](const IZKString* expression, const IZKString* host) {
    const xml::XPathVariable variables[] = {{"id", extension->id}, {"host", host}};
    // Without a host only "id" is bound, which is enough for the expressions that do not mention
    // $host.
    return m_document->EvaluateWith(expression, variables, host == nullptr ? 1 : 2)->GetFirstNode();
  };
  // Matches only elements with no Host attribute at all, so an element for another host is never
  // taken as the default.
  const IZKString* defaultInfo =
      KADREL_LITERAL("/ExtensionManifest/DispatchInfoList/Extension[@Id=$id]/DispatchInfo[not(@Host)]");
  const IZKString* hostInfo =
      KADREL_LITERAL("/ExtensionManifest/DispatchInfoList/Extension[@Id=$id]/DispatchInfo[@Host=$host]");
  if (extension->id == nullptr) kadrel::base::ThrowNullPtr();
  // Families below 7 find the host's element by the application name, later ones by its id.
  if (m_family < 7) {
    ReadDispatchInfo(first(defaultInfo, nullptr), extension, false);
    ReadDispatchInfo(first(hostInfo, Required(m_environment->GetAppName())), extension, true);
    return;
  }
  // Returning here leaves extension->info null, so Check then reports a missing DispatchInfo and
  // no record is made. The own host list is searched by name, although the DispatchInfo elements
  // below are found by id.
  if (ownHostList &&
      !first(KADREL_LITERAL("/ExtensionManifest/DispatchInfoList/Extension[@Id=$id]/HostList/Host[@Name=$host]"),
             Required(m_environment->GetAppName()))
           ->IsValid()) {
    Report(kLogError, "The extension '%@' is not supported for this host", extension->id);
    return;
  }
  ReadDispatchInfo(first(hostInfo, Required(m_environment->GetAppId())), extension, true);
  ReadDispatchInfo(first(defaultInfo, nullptr), extension, false);
}

// Returns at the first thing that is wrong and logs only that one. CreateRecord must not run
// without it: it dereferences extension.info, and Resolve needs paths that have passed here.
// Screen percentages are only tested for being present, and their text is read later.
bool ExtensionManifestReader::Check(const ExtensionData& extension) const {
  auto fail = [](const char* format, const IZKString* text = nullptr) {
    Report(kLogDebug, format, text);
    return false;
  };
  if (!extension.info) return fail("Missing DispatchInfo detected");
  const DispatchInfo& info = *extension.info;
  const bool swf = m_family < 4;
  const IZKString* mainPath = info.Text(kMainPath);
  if (mainPath == nullptr) return fail(swf ? "Missing SWFPath detected" : "Missing MainPath detected");
  const IZKString* type = info.Text(kType);
  if (type == nullptr) return fail("Missing UI type detected");
  if (!IsRelativeBundlePath(mainPath))
    return fail(swf ? "SWFPath is not properly defined (%@)" : "MainPath is not properly defined (%@)", mainPath);
  const IZKString* scriptPath = info.Text(kScriptPath);
  if (scriptPath != nullptr && !IsRelativeBundlePath(scriptPath))
    return fail("ScriptPath is not properly defined (%@)", scriptPath);
  // Family 2 never reads the two dark icons, so its loop ends after the first three.
  const int32_t icons = m_family < 3 ? 3 : 5;
  for (int32_t i = 0; i < icons; ++i) {
    const IZKString* icon = info.Text(static_cast<Slot>(kIconNormal + i));
    if (icon != nullptr && !IsRelativeBundlePath(icon)) return fail(kIconMessages[i], icon);
  }
  int32_t ignored = 0;
  auto sizeFails = [&](Slot slot, const char* format) {
    const IZKString* value = info.Text(slot);
    // True means that there is a fault, the reverse of `fail`, which logs and returns false; hence
    // the negation. A value that is absent is no fault here; whether it is needed is decided
    // separately.
    return value != nullptr && !ReadBoundedInteger(value, kMaxPixels, &ignored) ? !fail(format, value) : false;
  };
  if (sizeFails(kWidth, "Width is not properly defined (%@)")) return false;
  if (sizeFails(kHeight, "Height is not properly defined (%@)")) return false;
  // Height without Width, or the reverse, counts as no size. From 6 on a complete percentage pair
  // can stand in for it.
  const bool hasSize = info.Text(kHeight) != nullptr && info.Text(kWidth) != nullptr;
  const bool hasPercentage = info.Text(kPercentHeight) != nullptr && info.Text(kPercentWidth) != nullptr;
  if (m_family < 6 && !hasSize) return fail("Specifying Height and Width of the extension is mandatory");
  if (m_family >= 6 && !hasSize && !hasPercentage)
    return fail(
        "Specifying Height and Width, either as absolute size or as <screenPercentage>, of the extension is mandatory");
  if (sizeFails(kMaxWidth, "MaxWidth is not properly defined (%@)")) return false;
  if (sizeFails(kMaxHeight, "MaxHeight is not properly defined (%@)")) return false;
  // The two tests differ exactly when one of the pair is given and the other is not.
  if ((info.Text(kMaxHeight) == nullptr) != (info.Text(kMaxWidth) == nullptr))
    return fail("MaxHeight and MaxWidth must be declared both or not at all");
  if (sizeFails(kMinWidth, "MinWidth is not properly defined (%@)")) return false;
  if (sizeFails(kMinHeight, "MinHeight is not properly defined (%@)")) return false;
  if ((info.Text(kMinHeight) == nullptr) != (info.Text(kMinWidth) == nullptr))
    return fail("MinHeight and MinWidth must be declared both or not at all");

  // Accepted in all families; the lines below decide about the types that came or went with a
  // family.
  bool typeAccepted = Is(type, KADREL_LITERAL("Panel")) || Is(type, KADREL_LITERAL("ModalDialog")) ||
                      Is(type, KADREL_LITERAL("Modeless"));
  if (Is(type, KADREL_LITERAL("Tooltip"))) typeAccepted = m_family <= 3;
  // Custom is accepted in 2 and 3, refused in 4, and from 5 on accepted only if the main path is
  // not a .swf. The path is put in lower case first, so "./Main.SWF" is refused too.
  if (Is(type, KADREL_LITERAL("Custom")))
    typeAccepted = m_family <= 3 ||
                   (m_family >= 5 && !kadrel::data::EndsWith(kadrel::data::ToLower(mainPath), KADREL_LITERAL(".swf")));
  if (Is(type, KADREL_LITERAL("Embedded")) || Is(type, KADREL_LITERAL("Dashboard"))) typeAccepted = m_family >= 6;
  if (!typeAccepted) return fail("Type is not properly defined (%@)", type);

  auto isBoolean = [](const IZKString* value) {
    // Only the exact lower-case words count: "True" or "1" makes the extension incomplete.
    return Is(value, KADREL_LITERAL("true")) || Is(value, KADREL_LITERAL("false"));
  };
  const IZKString* autoVisible = info.Text(kAutoVisible);
  if (autoVisible != nullptr && !isBoolean(autoVisible))
    return fail(m_family < 7 ? "Visble is not properly defined (%@)" : "Visible is not properly defined (%@)",
                autoVisible);
  const IZKString* hideOnClose = info.Text(kHideOnClose);
  if (m_family >= 7 && hideOnClose != nullptr && !isBoolean(hideOnClose))
    return fail("Visible is not properly defined (%@)", hideOnClose);
  return true;
}

const IZKString* ExtensionManifestReader::Resolve(const IZKString* relativePath) const {
  if (relativePath == nullptr) return nullptr;
  // Cuts off the leading "./" and joins the rest to the bundle folder: "./html/a.html" in
  // "/x/Bundle" becomes "/x/Bundle/html/a.html".
  return kadrel::io::CombinePath(m_bundleFolder.Get(), kadrel::data::SubstringFrom(relativePath, 2));
}

// Builds one record from checked data. The record is added as the last step inside the try, so a
// failure on the way leaves no half-made entry, and the other extensions go on.
void ExtensionManifestReader::CreateRecord(const ExtensionData& extension, kadrel::data::IZKList* hostList) {
  try {
    const DispatchInfo& info = *extension.info;
    // Filled with borrowed pointers from the slots and the reader's own fields; they only have to
    // last until Extension::New returns.
    ExtensionValues values;
    values.basePath = m_bundleFolder.Get();
    values.bundleId = m_bundleId.Get();
    values.bundleVersion = m_bundleVersion.Get();
    values.id = extension.id;
    values.version = extension.versionText == nullptr ? nullptr : ParseVersion(extension.versionText);
    const IZKString* autoVisible = info.Text(kAutoVisible);
    // Without the element the extension counts as visible. Check has admitted only "true" and
    // "false", so the other branch means "false".
    values.autoVisible = autoVisible == nullptr || Is(autoVisible, KADREL_LITERAL("true"))
                             ? kadrel::data::Bool::True()
                             : kadrel::data::Bool::False();
    if (m_family >= 7) {
      // HideOnClose has an effect only on a Modeless extension; for other types it is read and
      // checked but comes out as false.
      const bool hide =
          Is(info.Text(kType), KADREL_LITERAL("Modeless")) && Is(info.Text(kHideOnClose), KADREL_LITERAL("true"));
      values.hideOnClose = hide ? kadrel::data::Bool::True() : kadrel::data::Bool::False();
    }
    values.mainPath = Resolve(info.Text(kMainPath));
    values.scriptPath = Resolve(info.Text(kScriptPath));
    values.scriptEngineId = info.Text(kScriptEngine);
    values.engineCommandLineParameters = m_family >= 5 ? info.List(kEngineParameters) : nullptr;
    values.startOnEvents = info.List(kStartOn);
    values.type = info.Text(kType);
    values.menu = info.Text(kMenu);
    values.menuPlacement = info.Text(kMenuPlacement);
    // Slots the family does not read are null, and Resolve passes null through, so all five can be
    // handled alike.
    for (int32_t i = 0; i < 5; ++i) values.icons[i] = Resolve(info.Text(static_cast<Slot>(kIconNormal + i)));

    // Sizes were checked; a number that does not read here is refused by the record's Size.
    auto number = [&](Slot slot) {
      int32_t value = -1;
      ReadBoundedInteger(info.Text(slot), kMaxPixels, &value);
      return value;
    };
    Size* maxSize = nullptr;
    // Size takes the height first and the width second, here and below.
    if (info.Text(kMaxHeight) != nullptr && info.Text(kMaxWidth) != nullptr)
      maxSize = Size::New(number(kMaxHeight), number(kMaxWidth));
    Size* minSize = nullptr;
    if (info.Text(kMinHeight) != nullptr && info.Text(kMinWidth) != nullptr)
      minSize = Size::New(number(kMinHeight), number(kMinWidth));
    Size* size = nullptr;
    if (info.Text(kHeight) != nullptr && info.Text(kWidth) != nullptr) {
      int32_t height = number(kHeight);
      int32_t width = number(kWidth);
      // A size outside the bounds is corrected and logged, not refused: a height of 500 with a
      // maximum of 400 becomes 400.
      if (maxSize != nullptr) {
        const int32_t maxHeight = maxSize->GetHeight()->Int();
        const int32_t maxWidth = maxSize->GetWidth()->Int();
        if (height > maxHeight) {
          Report(kLogError, "Extension height: '%d' should not be more than maximum height: '%d'", height, maxHeight);
          height = maxHeight;
        }
        if (width > maxWidth) {
          Report(kLogError, "Extension width: '%d' should not be more than maximum width: '%d'", width, maxWidth);
          width = maxWidth;
        }
      }
      // The minimum is applied after the maximum, so it wins if the two contradict each other: a
      // height of 500 with maximum 400 and minimum 450 goes to 400 and ends as 450.
      if (minSize != nullptr) {
        const int32_t minHeight = minSize->GetHeight()->Int();
        const int32_t minWidth = minSize->GetWidth()->Int();
        if (height < minHeight) {
          Report(kLogError, "Extension height: '%d' should not be less than minimum height: '%d'", height, minHeight);
          height = minHeight;
        }
        if (width < minWidth) {
          Report(kLogError, "Extension width: '%d' should not be less than minimum width: '%d'", width, minWidth);
          width = minWidth;
        }
      }
      size = Size::New(height, width);
    }
    // A percentage pair replaces the size in pixels worked out above. This is where its text is
    // first read, so an unreadable one raises here and costs this extension alone.
    if (m_family >= 6 && info.Text(kPercentHeight) != nullptr && info.Text(kPercentWidth) != nullptr) {
      const double heightShare = ReadScreenPercentage(info.Text(kPercentHeight)) / 100;
      const double widthShare = ReadScreenPercentage(info.Text(kPercentWidth)) / 100;
      const utility::DesktopRect desktop = utility::DesktopSize();
      // Shares are at most 1, so the products fit the desktop's own int range.
      int32_t height = static_cast<int32_t>(heightShare * desktop.height);
      // The cast drops the fraction: 12.5% of a desktop 1001 wide is 125.125 and gives 125.
      int32_t width = static_cast<int32_t>(widthShare * desktop.width);
      // The same bounds in the same order as for pixels, but without a log line, since the result
      // depends on the screen and not just on the manifest.
      if (maxSize != nullptr) {
        height = std::min(height, maxSize->GetHeight()->Int());
        width = std::min(width, maxSize->GetWidth()->Int());
      }
      if (minSize != nullptr) {
        height = std::max(height, minSize->GetHeight()->Int());
        width = std::max(width, minSize->GetWidth()->Int());
      }
      size = Size::New(height, width);
    }
    values.size = size;
    values.maxSize = maxSize;
    values.minSize = minSize;
    values.extensionData[0] = info.defaultData;
    values.extensionData[1] = info.specialData;
    values.requiredRuntimes = m_requiredRuntimes.Get();
    values.hostList = hostList;
    m_extensions->Add(Extension::New(values));
    Report(kLogInfo, "Adding extension with id '%@'", extension.id);
  } catch (const kadrel::base::ZKException& error) {
    // Logged only as information, since the manifest stays usable without this extension.
    Report(kLogInfo, "Extension with id '%@' couldn't be created (%@)", extension.id, error.Message());
  } catch (...) {
    Report(kLogInfo, "Extension with id '%@' couldn't be created", extension.id);
  }
}

void ExtensionManifestReader::ReadExtensions() {
  kadrel::data::IZKList* nodes =
      m_document->Evaluate(KADREL_LITERAL("/ExtensionManifest/ExtensionList/Extension"))->GetNodes();
  // Tested before anything is allocated or looked up for the entries. Exactly 256 is still
  // accepted; one more refuses the manifest.
  if (nodes->Count() > kMaxExtensions)
    kadrel::base::ThrowIllegalArgument("The ExtensionManifest in '%@' lists more than %d extensions",
                                       m_bundleFolder.Get(), kMaxExtensions);
  std::vector<ExtensionData> extensions(static_cast<size_t>(nodes->Count()));
  for (int32_t i = 0; i < nodes->Count(); ++i) {
    auto* node = static_cast<xml::IXPathNode*>(nodes->ObjectAt(i));
    const IZKString* id = node->GetAttributeValue(KADREL_LITERAL("Id"));
    // ReadDispatchInfos raises on a null id, which would cost the whole manifest; with a string in
    // its place only this entry is at stake.
    extensions[i].id = id == nullptr ? kadrel::data::EmptyString() : id;
    extensions[i].versionText = node->GetAttributeValue(KADREL_LITERAL("Version"));
    Report(kLogDebug, "Found extension with id '%@'", extensions[i].id);
  }
  if (m_family < 7) {
    for (ExtensionData& extension : extensions) ReadDispatchInfos(&extension, false);
    // Holds pointers into `extensions`, which is sound only because that vector has its full size
    // from the start and is not changed any more.
    std::vector<ExtensionData*> complete;
    for (ExtensionData& extension : extensions) {
      if (Check(extension))
        complete.push_back(&extension);
      else
        Report(kLogInfo, "Removing extension with id '%@' because it is incomplete", extension.id);
    }
    // The records are made in a separate pass after all checks, in manifest order, and they share
    // the one global host list.
    for (ExtensionData* extension : complete) CreateRecord(*extension, GlobalHostList());
    return;
  }
  // One extension is finished before the next begins, as the host-list part remembers just one
  // current extension list and the next call replaces it.
  for (ExtensionData& extension : extensions) {
    kadrel::data::IZKList* hostList = ParseExtensionHostList(extension.id);
    // An own HostList gives the extension a list of its own, never the global one.
    ReadDispatchInfos(&extension, hostList != GlobalHostList());
    if (Check(extension))
      CreateRecord(extension, hostList);
    else
      Report(kLogDebug, "Removing extension with id '%@' because it is incomplete", extension.id);
  }
}

}  // namespace quaxo::extension
