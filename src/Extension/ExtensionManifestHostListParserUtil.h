// The host lists of a manifest and the test whether it fits the running host.
//
// A host list is a list of two-element lists (host name, version-range text) in document
// order. The global list comes from ExecutionEnvironment/HostList; an extension of a 7.0
// manifest may have its own, whose ranges still come from the global list. Part of a manifest
// reader; host thread only.
#pragma once

#include "kadrel/base/IZKBase.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class IZKList;
class IZKString;
class MutableList;
class MutableMap;
}  // namespace kadrel::data
namespace quaxo::xml {
class IXPathEvaluator;
class IXPathNode;
}  // namespace quaxo::xml

namespace quaxo::extension {

class ExtensionManifestHostListParserUtil {
 public:
  ExtensionManifestHostListParserUtil();
  ExtensionManifestHostListParserUtil(const ExtensionManifestHostListParserUtil&) = delete;
  ExtensionManifestHostListParserUtil& operator=(const ExtensionManifestHostListParserUtil&) = delete;
  virtual ~ExtensionManifestHostListParserUtil() noexcept(false);

  // Keeps the document and reads the global host list from it.
  virtual void ParseHostList(xml::IXPathEvaluator* document);
  // The extension's own host list when its DispatchInfoList entry has a HostList, else the
  // global list (the same object); kept as the current extension's list.
  virtual kadrel::data::IZKList* ParseExtensionHostList(const kadrel::data::IZKString* extensionId);
  // True when the global HostList names the application and its range contains the version;
  // run once, later calls give the first answer. A malformed range raises ZKIllegalArgument.
  virtual bool IsValidForHost(const kadrel::data::IZKString* appName, const kadrel::data::IZKString* appVersion);

  kadrel::data::IZKList* GlobalHostList() const;
  kadrel::data::IZKList* ExtensionHostList() const { return m_extensionHostList.Get(); }

 protected:
  // Lets the document go once everything is read from it; the host lists stay.
  void ReleaseDocument();

 private:
  // Adds the (name, range text) pairs of the HostList element's Host children to `list`.
  void ReadHosts(xml::IXPathNode* hostList, kadrel::data::MutableList* list, bool perExtension);
  const kadrel::data::IZKString* GlobalHostVersion(const kadrel::data::IZKString* name);

  bool m_hostTested = false;
  bool m_validForHost = false;
  kadrel::ZKRef<xml::IXPathEvaluator> m_document;
  kadrel::ZKRef<kadrel::data::MutableList> m_globalHostList;
  kadrel::ZKRef<kadrel::data::IZKList> m_extensionHostList;
  kadrel::ZKRef<kadrel::data::MutableMap> m_globalVersions;  // host name -> range text, or Nil
};

}  // namespace quaxo::extension
