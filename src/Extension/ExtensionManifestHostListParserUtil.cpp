/*
 * Reads the host lists of a manifest and decides whether the running host is among those it names.
 * ParseHostList must come first, for it keeps the document that the other queries need and fills
 * the global list. ParseExtensionHostList and IsValidForHost then take version ranges through
 * GlobalHostVersion, an index built at its first use. ReleaseDocument ends the reading phase: the
 * lists and the host answer stay, but nothing more can be looked up.
 */
#include "Extension/ExtensionManifestHostListParserUtil.h"

#include "Extension/IVersion.h"
#include "Extension/IVersionRange.h"
#include "Extension/VersionParser.h"
#include "Internal/Report.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/Nil.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::extension {

namespace {

using kadrel::data::IZKString;
using kadrel::util::kLogInfo;

}  // namespace

// The "Version" of the first node of "/ExtensionManifest/ExecutionEnvironment/HostList/Host[@Name=...]",
// or null. All Host elements are indexed once, in document order, so that per-extension lists
// cost one lookup per host instead of one document walk.
const IZKString* ExtensionManifestHostListParserUtil::GlobalHostVersion(const IZKString* name) {
  // Built at the first question and not in ParseHostList. The callers make sure that m_document is
  // set.
  if (m_globalVersions == nullptr) {
    kadrel::data::MutableMap::Create(m_globalVersions.Out());
    kadrel::data::IZKList* hosts =
        m_document->Evaluate(KADREL_LITERAL("/ExtensionManifest/ExecutionEnvironment/HostList/Host"))->GetNodes();
    for (int32_t i = 0; i < hosts->Count(); ++i) {
      auto* host = static_cast<xml::IXPathNode*>(hosts->ObjectAt(i));
      const IZKString* hostName = host->GetAttributeValue(KADREL_LITERAL("Name"));
      if (hostName == nullptr) continue;
      const IZKString* version = host->GetAttributeValue(KADREL_LITERAL("Version"));
      // The first Host of a name wins and later ones are ignored. A Host without a Version is
      // stored as Nil, so that it still blocks a later Host of the same name: with A (no Version)
      // and then A with a range, the answer for A is null.
      m_globalVersions->AddIfAbsent(const_cast<IZKString*>(hostName),
                                    version == nullptr ? static_cast<kadrel::IZKType*>(kadrel::data::Nil::Instance())
                                                       : const_cast<IZKString*>(version));
    }
  }
  // An unknown name and a name stored as Nil both come out as null, so callers cannot tell them
  // apart and need not.
  kadrel::IZKType* version = m_globalVersions->Get(name);
  return version == kadrel::data::Nil::Instance() ? nullptr : static_cast<const IZKString*>(version);
}

ExtensionManifestHostListParserUtil::ExtensionManifestHostListParserUtil() = default;

ExtensionManifestHostListParserUtil::~ExtensionManifestHostListParserUtil() noexcept(false) = default;

void ExtensionManifestHostListParserUtil::ReleaseDocument() {
  m_document.Reset(nullptr);
  // Only reading asks for it; without the document nothing reads again.
  m_globalVersions.Reset(nullptr);
}

kadrel::data::IZKList* ExtensionManifestHostListParserUtil::GlobalHostList() const { return m_globalHostList.Get(); }

void ExtensionManifestHostListParserUtil::ParseHostList(xml::IXPathEvaluator* document) {
  if (document == nullptr) kadrel::base::ThrowNullPtr();
  // Retained, since later calls query the document after this one has returned.
  m_document.ResetRetaining(document);
  kadrel::data::MutableList* list = nullptr;
  kadrel::data::MutableList::Create(&list);
  // Create hands over a reference, which Reset takes as it is; ResetRetaining would add a second
  // one. The list exists even when the manifest has no HostList, so GlobalHostList is then empty
  // and not null.
  m_globalHostList.Reset(list);
  xml::IXPathNode* hostList =
      document->Evaluate(KADREL_LITERAL("/ExtensionManifest/ExecutionEnvironment/HostList"))->GetFirstNode();
  internal::Report(kLogInfo, "Parsing manifest");
  internal::Report(kLogInfo, "----------------");
  if (hostList->IsValid()) ReadHosts(hostList, m_globalHostList.Get(), false);
}

void ExtensionManifestHostListParserUtil::ReadHosts(xml::IXPathNode* hostList, kadrel::data::MutableList* list,
                                                    bool perExtension) {
  kadrel::data::IZKList* hosts = hostList->GetChildren(KADREL_LITERAL("Host"));
  for (int32_t i = 0; i < hosts->Count(); ++i) {
    auto* host = static_cast<xml::IXPathNode*>(hosts->ObjectAt(i));
    const IZKString* name = host->GetAttributeValue(KADREL_LITERAL("Name"));
    if (name == nullptr) continue;
    internal::Report(kLogInfo, "title = \"%@\"", name);
    // In an extension's own list a Version written on the Host is not looked at; the range is the
    // global one. If the global list gives A the range R, an own Host A yields (A, R), and an own
    // Host B that the global list lacks is skipped below.
    const IZKString* version =
        perExtension ? GlobalHostVersion(name) : host->GetAttributeValue(KADREL_LITERAL("Version"));
    if (version == nullptr) {
      internal::Report(kLogInfo, "Parsing Error: Version Range for the host '%@' is not defined", name);
      continue;
    }
    internal::Report(kLogInfo, "VersionStr = \"%@\"", version);
    kadrel::IZKType* pair[2] = {const_cast<IZKString*>(name), const_cast<IZKString*>(version)};
    kadrel::data::MutableList* entry = kadrel::data::MutableList::New(2);
    entry->Add(2, pair);
    list->Add(entry);
  }
}

kadrel::data::IZKList* ExtensionManifestHostListParserUtil::ParseExtensionHostList(const IZKString* extensionId) {
  if (m_document == nullptr) kadrel::base::ThrowIllegalState("ParseHostList must come first");
  // The id is bound as a variable and not pasted into the expression, so quotes or brackets in it
  // stay plain text and cannot change the query.
  const xml::XPathVariable id{"id", extensionId};
  xml::IXPathNode* own =
      m_document
          ->EvaluateWith(KADREL_LITERAL("/ExtensionManifest/DispatchInfoList/Extension[@Id=$id]/HostList"), &id, 1)
          ->GetFirstNode();
  // Handing back the same object is part of the contract: the manifest reader compares the pointer
  // with GlobalHostList to learn whether the extension has a list of its own.
  kadrel::data::IZKList* result = m_globalHostList.Get();
  if (own->IsValid()) {
    internal::Report(kLogInfo, "The Extension with id = '%@' has a specific HostList", extensionId);
    kadrel::data::MutableList* list = kadrel::data::MutableList::New();
    ReadHosts(own, list, true);
    result = list;
  } else {
    internal::Report(kLogInfo, "The Extension with id = '%@' doesn't have a specific HostList", extensionId);
  }
  m_extensionHostList.ResetRetaining(result);
  return result;
}

bool ExtensionManifestHostListParserUtil::IsValidForHost(const IZKString* appName, const IZKString* appVersion) {
  // This comes before the document test, so the answer still stands after ReleaseDocument, as long
  // as the question was asked once before.
  if (m_hostTested) return m_validForHost;
  if (m_document == nullptr) kadrel::base::ThrowIllegalState("ParseHostList must come first");
  bool fits = false;
  if (appName != nullptr && appVersion != nullptr) {
    const IZKString* rangeText = GlobalHostVersion(appName);
    if (rangeText != nullptr) {
      IVersionRange* range = ParseVersionRange(rangeText);
      IVersion* version = range == nullptr ? nullptr : ParseVersion(appVersion);
      // A version is parsed only when there is a range, so a non-null version also proves that the
      // range can be used.
      fits = version != nullptr && range->Contains(version);
    }
  }
  // Set only after the test has ended: a range that raises while being parsed leaves no answer
  // behind.
  m_hostTested = true;
  m_validForHost = fits;
  return fits;
}

}  // namespace quaxo::extension
