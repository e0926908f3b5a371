// The manifest-like fixture and small readers shared by the XPath tests.
#pragma once

#include <string>

#include "TestSupport.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace zorbel::test {

inline std::string ManifestPath() { return FixturesRoot() + "/src/XML/fixtures/manifest-like.xml"; }
inline const std::string& ManifestText() {
  static const std::string text = ReadTextFile(ManifestPath());
  return text;
}

inline const kadrel::data::IZKString* S(const char* text) { return kadrel::data::StringFromUTF8(text); }

// The text of a string that may be null ("<null>" for null).
inline std::string Text(const kadrel::data::IZKString* string) {
  return string == nullptr ? std::string("<null>") : std::string(string->UTF8String());
}

inline quaxo::xml::IXPathNode* NodeAt(kadrel::data::IZKList* list, int32_t index) {
  return dynamic_cast<quaxo::xml::IXPathNode*>(list->ObjectAt(index));
}

}  // namespace zorbel::test
