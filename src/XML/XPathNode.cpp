/*
 * Wraps one libxml2 node and answers XPath evaluations, attribute lookups, moves to parent or
 * children, and text reads on it. Evaluations pass through Guarded, which turns an exception into
 * a fallback value, so a failed expression does not throw at the caller. Lookups that find nothing
 * give the invalid node, null or an empty list, depending on the method. Wrappers for a parent or
 * child share this node's context and retain the same evaluator, which keeps the document behind
 * the raw pointers alive.
 */
#include "XML/XPathNode.h"

#include <cstdint>
#include <cstring>

#include "XML/XPathAttr.h"
#include "XML/XPathEvaluator.h"
#include "XML/XPathInvalidNode.h"
#include "XML/XPathInvalidResult.h"
#include "XML/XPathResult.h"
#include "XML/XmlLibrary.h"
#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/Double.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/util/Log.h"

namespace quaxo::xml {

namespace {

constexpr int32_t kErrorLevel = 1;

// A namespace node of a node set is an xmlNs, whose fields differ from xmlNode's after the
// type; libxml2 points its `next` at the element it belongs to.
bool IsNamespace(xmlNodePtr node) { return node->type == XML_NAMESPACE_DECL; }

const xmlChar* NameOf(xmlNodePtr node) {
  if (IsNamespace(node)) {
    // A default namespace declaration has no prefix and gets the empty name; one declared as
    // xmlns:p is named p.
    const xmlChar* prefix = reinterpret_cast<xmlNsPtr>(node)->prefix;
    return prefix != nullptr ? prefix : reinterpret_cast<const xmlChar*>("");
  }
  return node->name;
}

bool IsText(xmlNodePtr node) { return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE; }

const char* UTF8(const kadrel::data::IZKString* string) {
  // Raised here, before libxml2 is handed the name.
  if (string == nullptr) kadrel::base::ThrowNullPtr();
  return string->UTF8String();
}

// A copy of libxml2's text the caller frees with std::free; null for null.
char* CopyText(const xmlChar* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(reinterpret_cast<const char*>(text));
  // One byte more than the length, for the closing zero: "abc" takes 4 bytes, and the copy below
  // moves all 4.
  auto* copy = static_cast<char*>(kadrel::base::CheckedCalloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Runs an evaluation with `node` as the current node. Any exception is logged and gives
// `failed`, with the context's current node put back.
template <typename Value, typename Evaluation>
Value Guarded(XPathEvaluator* owner, Value failed, Evaluation evaluation) {
  xmlXPathContextPtr context = owner->Context();
  // Saved outside the try because the catch needs it: an evaluation that throws may leave the
  // shared context pointing at another node, and later evaluations would start there. The success
  // path restores nothing here.
  xmlNodePtr previous = context->node;
  try {
    return evaluation();
  } catch (...) {
    context->node = previous;
    kadrel::util::LogTo(kadrel::util::DefaultLog(), kErrorLevel, "Exception occured during XPath evaluation");
    return failed;
  }
}

// Sole owner of a string libxml2 allocated. Copying is deleted because two owners would free the
// same text twice, and the release goes through xmlFree because libxml2's allocator need not be
// the C library's.
struct XmlText {
  xmlChar* text;
  explicit XmlText(xmlChar* owned) : text(owned) {}
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;
  ~XmlText() {
    if (text != nullptr) xmlFree(text);
  }
};

}  // namespace

XPathNode* XPathNode::New(XPathEvaluator* owner, xmlXPathContextPtr context, xmlNodePtr node) {
  if (owner == nullptr || context == nullptr || node == nullptr) kadrel::base::ThrowNullPtr();
  return AutoRelease(new XPathNode(owner, context, node));
}

// Only the evaluator is retained; node and context are raw pointers this class never frees.
XPathNode::XPathNode(XPathEvaluator* owner, xmlXPathContextPtr context, xmlNodePtr node)
    : m_node(node), m_context(context), m_owner(Retain(owner)) {}

const kadrel::data::IZKString* XPathNode::GetName() const {
  if (m_name == nullptr) m_name.ResetRetaining(StringFromXml(NameOf(m_node)));
  return m_name.Get();
}

XPathNode::~XPathNode() = default;

IXPathResult* XPathNode::EvaluateGuarded(XPathEvaluator* owner, xmlNodePtr node,
                                         const kadrel::data::IZKString* expression, const XPathVariable* variables,
                                         int32_t count) {
  return Guarded<IXPathResult*>(owner, XPathInvalidResult::Instance(),
                                [&] { return owner->EvaluateAt(node, expression, variables, count); });
}

// Null stands for a failed evaluation, an empty node set and a result of another type alike:
// count(item) gives a number, which FirstNodeOf turns down. The object is freed only on return,
// after the string is made, because namespace nodes in a set are copies that libxml2 frees with
// the set.
const kadrel::data::IZKString* XPathNode::EvaluateStringValue(const kadrel::data::IZKString* expression) {
  struct Freer {
    xmlXPathObjectPtr object;
    ~Freer() {
      if (object != nullptr) xmlXPathFreeObject(object);
    }
  } result{
      Guarded<xmlXPathObjectPtr>(m_owner.Get(), nullptr, [&] { return m_owner->EvaluateObject(m_node, expression); })};
  xmlNodePtr first = FirstNodeOf(result.object);
  return first == nullptr ? nullptr : StringValueOf(first);
}

IXPathResult* XPathNode::Evaluate(const kadrel::data::IZKString* expression) {
  return EvaluateGuarded(m_owner.Get(), m_node, expression);
}

IXPathResult* XPathNode::EvaluateWith(const kadrel::data::IZKString* expression, const XPathVariable* variables,
                                      int32_t count) {
  return EvaluateGuarded(m_owner.Get(), m_node, expression, variables, count);
}

IXPathNode* XPathNode::GetAttribute(const kadrel::data::IZKString* name) {
  const kadrel::data::IZKString* value = GetAttributeValue(name);
  if (value == nullptr) return XPathInvalidNode::Instance();
  return XPathAttr::New(name, value);
}

const kadrel::data::IZKString* XPathNode::GetAttributeValue(const kadrel::data::IZKString* name) {
  // Null also for a node that is not an element. libxml2 may answer with a DTD's attribute
  // declaration instead of an attribute, hence the type test before its children are read.
  xmlAttrPtr attribute = xmlHasProp(m_node, reinterpret_cast<const xmlChar*>(UTF8(name)));
  if (attribute == nullptr) return nullptr;
  // A value of one text, the common case, is read in place; any other as xmlGetProp reads it.
  xmlNodePtr text = attribute->type == XML_ATTRIBUTE_NODE ? attribute->children : nullptr;
  if (text != nullptr && text->next == nullptr && IsText(text) && text->content != nullptr)
    return StringFromXml(text->content);
  // An attribute with an empty value has no text child and so ends up here; xmlGetProp gives ""
  // for it, which keeps it distinct from a missing attribute's null.
  XmlText value(xmlGetProp(m_node, reinterpret_cast<const xmlChar*>(UTF8(name))));
  return value.text == nullptr ? nullptr : StringFromXml(value.text);
}

IXPathNode* XPathNode::GetParent() {
  xmlNodePtr parent = nullptr;
  if (IsNamespace(m_node)) {
    auto* owner = reinterpret_cast<xmlNodePtr>(reinterpret_cast<xmlNsPtr>(m_node)->next);
    // xmlNs and xmlNode both hold their type in the second field, so this test can be made before
    // knowing which of them the pointer leads to.
    if (owner != nullptr && owner->type == XML_ELEMENT_NODE) parent = owner;
  } else {
    // The root element's parent is the document node, whose own parent is null, so a walk upwards
    // ends at the invalid node.
    parent = m_node->parent;
  }
  if (parent == nullptr) return XPathInvalidNode::Instance();
  return New(m_owner.Get(), m_context, parent);
}

const kadrel::data::IZKString* XPathNode::GetContent() {
  // Joining is needed only for a text node with siblings after it; other nodes give libxml2's
  // content, which for an element is the text of its whole subtree.
  if (!IsText(m_node) || m_node->next == nullptr) {
    XmlText text(xmlNodeGetContent(m_node));
    if (text.text == nullptr) return kadrel::data::EmptyString();
    return StringFromXml(text.text);
  }
  // The text of a text()-path is the text and CDATA of its parent from this node on; comment
  // and processing-instruction text in between is not part of it.
  kadrel::impl::UTF16BuilderT<255> builder;
  // Elements in between are skipped with their text: where a parent holds the text a, an element
  // containing b, then the text c, the first text node gives "ac" and the last just "c".
  for (xmlNodePtr sibling = m_node; sibling != nullptr; sibling = sibling->next) {
    if (!IsText(sibling) || sibling->content == nullptr) continue;
    builder.AppendString(StringFromXml(sibling->content));
  }
  return builder.NewString();
}

kadrel::data::IZKList* XPathNode::GetChildren(const kadrel::data::IZKString* name) {
  // Converted first, so a null name raises even when there are no children.
  const char* wanted = UTF8(name);
  unsigned long elements = xmlChildElementCount(m_node);
  // Counts element children of every name, an upper bound on the matches, clamped to fit the
  // list's 32-bit size.
  int32_t count = elements > static_cast<unsigned long>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(elements);
  auto* list = kadrel::data::MutableList::New(count);
  if (count == 0) return list;
  for (xmlNodePtr child = xmlFirstElementChild(m_node); child != nullptr; child = xmlNextElementSibling(child)) {
    // Compares the local name, since libxml2 keeps a declared prefix apart in the node's
    // namespace: "item" also matches p:item.
    if (child->name != nullptr && std::strcmp(reinterpret_cast<const char*>(child->name), wanted) == 0)
      list->Add(New(m_owner.Get(), m_context, child));
  }
  return list;
}

const kadrel::data::IZKString* XPathNode::GetStringValue() { return StringValueOf(m_node); }

const kadrel::data::IZKString* XPathNode::DumpNode() {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return nullptr;
  struct BufferFreer {
    xmlBufferPtr buffer;
    ~BufferFreer() { xmlBufferFree(buffer); }
  } freer{buffer};
  // Level 0 and format 0 write the node without added indentation. The content belongs to the
  // buffer, so the string must be made before the freer runs.
  if (xmlNodeDump(buffer, m_node->doc, m_node, 0, 0) < 0) return nullptr;
  return StringFromXml(xmlBufferContent(buffer));
}

char* XPathNode::GetCString() {
  // libxml2's string must go back through xmlFree, so the caller gets a separate copy.
  XmlText text(xmlXPathCastNodeToString(m_node));
  return CopyText(text.text);
}

kadrel::data::IZKNumber* XPathNode::GetDoubleValue() {
  // Follows XPath's number conversion: the text "12.5" gives 12.5, while "abc" gives NaN.
  return kadrel::data::Double::FromDouble(xmlXPathCastNodeToNumber(m_node));
}

}  // namespace quaxo::xml
