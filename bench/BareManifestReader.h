// A bare libxml2 program that reads a manifest of version 7.0 as the library does: the same
// parse options, the same XPath expressions on the same context nodes, in the same order, and
// the same value reads (attributes, string values, the ExtensionData dump). It builds nothing
// of its own: the baseline the library's reading and set-up are measured against.
#pragma once

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace bare {

struct Host {
  std::string name;  // application name: the host test and a per-extension HostList
  std::string id;    // application id: the host-specific DispatchInfo
  std::string locale;
};

// The DispatchInfo values, in the order the reader asks for them; true for the list values.
struct Slot {
  const char* path;
  bool list;
};
inline const Slot kSlots[] = {
    {"./Resources/MainPath/text()", false},
    {"./Resources/ScriptPath/text()", false},
    {"./Resources/ScriptPath/@Engine", false},
    {"./Resources/EngineCommandLine/Parameter/text()", true},
    {"./Lifecycle/AutoVisible/text()", false},
    {"./Lifecycle/HideOnClose/text()", false},
    {"./Lifecycle/StartOn/Event/text()", true},
    {"./UI/Type/text()", false},
    {"./UI/Menu/text()", false},
    {"./UI/Menu/@Placement", false},
    {"./UI/Geometry/ScreenPercentage/Height/text()", false},
    {"./UI/Geometry/ScreenPercentage/Width/text()", false},
    {"./UI/Geometry/Size/Height/text()", false},
    {"./UI/Geometry/Size/Width/text()", false},
    {"./UI/Geometry/MaxSize/Height/text()", false},
    {"./UI/Geometry/MaxSize/Width/text()", false},
    {"./UI/Geometry/MinSize/Height/text()", false},
    {"./UI/Geometry/MinSize/Width/text()", false},
    {"./UI/Icons/Icon[@Type='Normal']/text()", false},
    {"./UI/Icons/Icon[@Type='Disabled']/text()", false},
    {"./UI/Icons/Icon[@Type='RollOver']/text()", false},
    {"./UI/Icons/Icon[@Type='DarkNormal']/text()", false},
    {"./UI/Icons/Icon[@Type='DarkRollOver']/text()", false},
};
constexpr int kSlotCount = sizeof kSlots / sizeof kSlots[0];

class Reader {
 public:
  // `compileFixed`: compile each fixed expression once and evaluate the compiled form, as the
  // library does with its interned expressions; otherwise every query is compiled anew, as a
  // plain program calling xmlXPathEvalExpression does. The formatted expressions (those naming
  // an extension id or the locale) are compiled anew either way.
  explicit Reader(const Host& host, bool compileFixed = false) : m_host(host), m_compileFixed(compileFixed) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    for (auto& [text, compiled] : m_compiled) xmlXPathFreeCompExpr(compiled);
  }

  // From now on each extension read adds every value read for it (its manifest's and its own)
  // to `kept`, as a program that goes on to use them must keep them; null stops it.
  void KeepValues(std::vector<std::vector<std::string>>* kept) { m_kept = kept; }

  // The number of queries made since the last call.
  int TakeQueryCount() {
    int count = m_queries;
    m_queries = 0;
    return count;
  }

  xmlDocPtr Parse(const char* text, size_t length) {
    return xmlReadMemory(text, static_cast<int>(length), nullptr, "UTF-8", XML_PARSE_COMPACT | XML_PARSE_NONET);
  }

  // Stat, bounded read and parse of one file; null when it is missing, too large or not XML.
  xmlDocPtr ParseFile(const char* path, size_t maxBytes) {
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) > maxBytes)
      return nullptr;
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    m_buffer.resize(maxBytes + 1);
    size_t length = 0;
    for (ssize_t count; (count = read(descriptor, m_buffer.data() + length, m_buffer.size() - length)) > 0;) {
      length += static_cast<size_t>(count);
      if (length > maxBytes) break;
    }
    close(descriptor);
    if (length > maxBytes) return nullptr;
    return Parse(m_buffer.data(), length);
  }

  // Reads one parsed document; the number of extensions it yields, or -1 for a manifest that
  // does not fit. Frees the document.
  int Read(xmlDocPtr document) {
    if (document == nullptr) return -1;
    m_context = xmlXPathNewContext(document);
    m_root = xmlDocGetRootElement(document);
    int extensions = ReadManifest();
    xmlXPathFreeContext(m_context);
    xmlFreeDoc(document);
    return extensions;
  }

 private:
  xmlXPathObjectPtr Eval(xmlNodePtr node, const std::string& expression) {
    ++m_queries;
    m_context->node = node;
    return xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), m_context);
  }

  // A fixed expression: a program constant.
  xmlXPathObjectPtr Eval(xmlNodePtr node, const char* fixed) {
    if (!m_compileFixed) return Eval(node, std::string(fixed));
    ++m_queries;
    auto found = m_compiled.find(fixed);
    if (found == m_compiled.end())
      found = m_compiled.emplace(fixed, xmlXPathCompile(reinterpret_cast<const xmlChar*>(fixed))).first;
    m_context->node = node;
    return xmlXPathCompiledEval(found->second, m_context);
  }

  static int Count(xmlXPathObjectPtr result) {
    return result == nullptr || result->type != XPATH_NODESET || result->nodesetval == nullptr
               ? 0
               : result->nodesetval->nodeNr;
  }

  static xmlNodePtr First(xmlXPathObjectPtr result) {
    return Count(result) > 0 ? result->nodesetval->nodeTab[0] : nullptr;
  }

  // The first node of the query, or null; the result is freed.
  template <typename Expression>
  xmlNodePtr FirstOf(xmlNodePtr node, const Expression& expression) {
    xmlXPathObjectPtr result = Eval(node, expression);
    xmlNodePtr first = First(result);
    xmlXPathFreeObject(result);
    return first;
  }

  bool Attribute(xmlNodePtr node, const char* name, std::string* value = nullptr) {
    xmlChar* text = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (text == nullptr) return false;
    if (value != nullptr) *value = reinterpret_cast<const char*>(text);
    Keep(text);
    xmlFree(text);
    return true;
  }

  bool StringValue(xmlNodePtr node) {
    xmlChar* text = xmlXPathCastNodeToString(node);
    bool present = text != nullptr;
    if (present) Keep(text);
    xmlFree(text);
    return present;
  }

  void Keep(const xmlChar* text) {
    if (m_kept != nullptr) m_values.emplace_back(reinterpret_cast<const char*>(text));
  }

  static std::string Literal(const std::string& text) { return "'" + text + "'"; }

  void ReadHosts(xmlNodePtr hostList) {
    for (xmlNodePtr host = xmlFirstElementChild(hostList); host != nullptr; host = xmlNextElementSibling(host)) {
      if (std::strcmp(reinterpret_cast<const char*>(host->name), "Host") != 0) continue;
      if (Attribute(host, "Name")) Attribute(host, "Version");
    }
  }

  void ReadDispatchInfo(xmlNodePtr element, bool* filled) {
    if (element == nullptr) return;
    if (xmlNodePtr data = FirstOf(element, "./ExtensionData")) {
      xmlBufferPtr buffer = xmlBufferCreate();
      xmlNodeDump(buffer, data->doc, data, 0, 0);
      Keep(xmlBufferContent(buffer));
      xmlBufferFree(buffer);
    }
    for (int i = 0; i < kSlotCount; ++i) {
      if (filled[i]) continue;
      xmlXPathObjectPtr result = Eval(element, kSlots[i].path);
      const int found = kSlots[i].list ? Count(result) : (Count(result) > 0 ? 1 : 0);
      for (int n = 0; n < found; ++n) filled[i] = StringValue(result->nodesetval->nodeTab[n]) || filled[i];
      xmlXPathFreeObject(result);
    }
  }

  int ReadManifest() {
    xmlXPathObjectPtr version = Eval(m_root, "/ExtensionManifest/@Version");
    if (First(version) != nullptr) StringValue(First(version));
    xmlXPathFreeObject(version);

    xmlNodePtr root = FirstOf(m_root, "/ExtensionManifest");
    if (root == nullptr || !Attribute(root, "ExtensionBundleId") || !Attribute(root, "ExtensionBundleVersion"))
      return -1;

    xmlXPathObjectPtr runtimes =
        Eval(m_root, "/ExtensionManifest/ExecutionEnvironment/RequiredRuntimeList/RequiredRuntime");
    for (int i = 0; i < Count(runtimes); ++i) {
      Attribute(runtimes->nodesetval->nodeTab[i], "Name");
      Attribute(runtimes->nodesetval->nodeTab[i], "Version");
    }
    xmlXPathFreeObject(runtimes);

    if (xmlNodePtr hostList = FirstOf(m_root, "/ExtensionManifest/ExecutionEnvironment/HostList")) ReadHosts(hostList);

    // The host test: every global Host indexed by name once.
    bool fits = false;
    xmlXPathObjectPtr hosts = Eval(m_root, "/ExtensionManifest/ExecutionEnvironment/HostList/Host");
    for (int i = 0; i < Count(hosts); ++i) {
      std::string name;
      if (!Attribute(hosts->nodesetval->nodeTab[i], "Name", &name)) continue;
      fits = Attribute(hosts->nodesetval->nodeTab[i], "Version") && name == m_host.name ? true : fits;
    }
    xmlXPathFreeObject(hosts);
    if (!fits) return -1;
    if (FirstOf(m_root, "/ExtensionManifest/ExecutionEnvironment/LocaleList/Locale[@Code=" + Literal(m_host.locale) +
                            "] | /ExtensionManifest/ExecutionEnvironment/LocaleList/Locale[@Code='All']") == nullptr)
      return -1;

    std::vector<std::string> ids;
    xmlXPathObjectPtr list = Eval(m_root, "/ExtensionManifest/ExtensionList/Extension");
    for (int i = 0; i < Count(list); ++i) {
      std::string id;
      Attribute(list->nodesetval->nodeTab[i], "Id", &id);
      Attribute(list->nodesetval->nodeTab[i], "Version");
      ids.push_back(id);
    }
    xmlXPathFreeObject(list);

    int read = 0;
    const size_t shared = m_values.size();  // the manifest's values, before any extension's
    for (const std::string& id : ids) {
      m_values.resize(shared);
      const std::string prefix = "/ExtensionManifest/DispatchInfoList/Extension[@Id=" + Literal(id) + "]";
      if (xmlNodePtr own = FirstOf(m_root, prefix + "/HostList")) {
        ReadHosts(own);
        if (FirstOf(m_root, prefix + "/HostList/Host[@Name=" + Literal(m_host.name) + "]") == nullptr) continue;
      }
      bool filled[kSlotCount] = {};
      ReadDispatchInfo(FirstOf(m_root, prefix + "/DispatchInfo[@Host=" + Literal(m_host.id) + "]"), filled);
      ReadDispatchInfo(FirstOf(m_root, prefix + "/DispatchInfo[not(@Host)]"), filled);
      if (filled[0]) {
        ++read;
        if (m_kept != nullptr) m_kept->push_back(m_values);
      }
    }
    m_values.clear();
    return read;
  }

  Host m_host;
  bool m_compileFixed;
  std::unordered_map<const char*, xmlXPathCompExprPtr> m_compiled;
  xmlXPathContextPtr m_context = nullptr;
  xmlNodePtr m_root = nullptr;
  std::vector<char> m_buffer;
  int m_queries = 0;
  std::vector<std::vector<std::string>>* m_kept = nullptr;
  std::vector<std::string> m_values;  // read so far, while values are kept
};

}  // namespace bare
