#include "kadrel/util/JSON.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/Double.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKNull.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/Nil.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/data/Uint.h"
#include "kadrel/impl/CollectionSupport.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::util {

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

using UTF16Encoding = rapidjson::UTF16<char16_t>;

// An owned string of a JSON string's units, cut at its first zero character. The units are
// those the UTF-8 form of the text would give: a surrogate that is not half of a pair becomes
// U+FFFD, as the UTF-8 decoder reads the encoded form of one.
data::IZKString* CreateJSONString(const char16_t* text, rapidjson::SizeType length) {
  rapidjson::SizeType count = 0;
  bool surrogates = false;
  for (; count < length && text[count] != 0; ++count) surrogates |= (text[count] & 0xF800) == 0xD800;
  if (count > static_cast<rapidjson::SizeType>(INT32_MAX)) base::ThrowIllegalArgument("Bad JSON data");
  data::UTF16String* string = data::UTF16String::CreateUnset(static_cast<int32_t>(count));
  char16_t* units = string->WritableUnits();
  std::memcpy(units, text, static_cast<size_t>(count) * sizeof(char16_t));
  if (!surrogates) return string;
  for (rapidjson::SizeType index = 0; index < count; ++index) {
    const char16_t unit = units[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < count && units[index + 1] >= 0xDC00 &&
        units[index + 1] <= 0xDFFF) {
      ++index;  // a pair stays as it is
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      units[index] = 0xFFFD;
    }
  }
  return string;
}

// Builds the object tree from RapidJSON's events. The iterative parser keeps its own stack
// on the heap, and this handler refuses nesting beyond kMaxJSONDepth, so no text can exhaust
// the thread's stack. Exceptions are kept and rethrown after the parser has unwound; the
// partial tree is released with the builder.
class TreeBuilder : public rapidjson::BaseReaderHandler<UTF16Encoding, TreeBuilder> {
 public:
  bool Null() {
    return Guard([&] { return Place(data::Nil::Instance()); });
  }
  bool Bool(bool value) {
    return Guard([&] { return Place(value ? data::Bool::True() : data::Bool::False()); });
  }
  bool Int(int value) { return Int64(value); }
  bool Uint(unsigned value) { return Int64(value); }
  bool Int64(int64_t value) {
    return Guard([&] {
      // Owned numbers, not autoreleased ones: the tree holds them, and the pool stays small.
      if (value >= -1 && value <= 9) return Place(data::Int::FromInt64(value));
      return Place(ZKRef<IZKType>(new data::Int(value)).Get());
    });
  }
  bool Uint64(uint64_t value) {
    if (value <= static_cast<uint64_t>(INT64_MAX)) return Int64(static_cast<int64_t>(value));
    return Guard([&] { return Place(ZKRef<IZKType>(new data::Uint(value)).Get()); });
  }
  bool Double(double value) {
    // RapidJSON 1.1.0 lets a long mantissa with a large exponent ("1" followed by twenty
    // digits, then "e300") overflow to infinity instead of refusing it as too big.
    if (!std::isfinite(value)) return false;
    return Guard([&] { return Place(ZKRef<IZKType>(data::Double::Create(value)).Get()); });
  }
  bool String(const char16_t* text, rapidjson::SizeType length, bool) {
    return Guard([&] { return Place(ZKRef<IZKType>(CreateJSONString(text, length)).Get()); });
  }
  bool Key(const char16_t* text, rapidjson::SizeType length, bool) {
    return Guard([&] {
      m_frames.back().key.Reset(IZKType::Retain(SharedKey(text, length)));
      return true;
    });
  }
  bool StartObject() {
    return Guard([&] {
      data::MutableMap* map = nullptr;
      data::MutableMap::Create(&map);
      return Open(ZKRef<IZKType>(map).Get(), true);
    });
  }
  bool EndObject(rapidjson::SizeType) {
    m_frames.pop_back();
    return true;
  }
  bool StartArray() {
    return Guard([&] {
      data::MutableList* list = nullptr;
      data::MutableList::Create(&list);
      return Open(ZKRef<IZKType>(list).Get(), false);
    });
  }
  bool EndArray(rapidjson::SizeType) {
    m_frames.pop_back();
    return true;
  }

  // The root, autoreleased.
  IZKType* TakeRoot() { return IZKType::AutoRelease(m_root.Detach()); }
  bool Failed() const { return static_cast<bool>(m_failure); }
  void RethrowIfFailed() const {
    if (m_failure) std::rethrow_exception(m_failure);
  }

 private:
  struct Frame {
    // Its own reference: a container that is the value of a repeated member name is not
    // taken by the map (the first value wins), yet its members are still parsed into it.
    ZKRef<IZKType> container;
    bool isMap;
    ZKRef<data::IZKString> key;  // the member name waiting for its value
  };

  template <typename Step>
  bool Guard(Step step) {
    try {
      return step();
    } catch (...) {
      m_failure = std::current_exception();
      return false;
    }
  }

  // Adds a value to the open container, or makes it the root; the container (or the root
  // holder) takes its own reference.
  bool Place(IZKType* value) {
    if (m_frames.empty()) {
      m_root.Reset(IZKType::Retain(value));
    } else if (Frame& frame = m_frames.back(); frame.isMap) {
      static_cast<data::MutableMap*>(frame.container.Get())->AddIfAbsent(frame.key.Get(), value);
      frame.key.Reset(nullptr);
    } else {
      static_cast<data::MutableList*>(frame.container.Get())->Add(value);
    }
    return true;
  }

  bool Open(IZKType* container, bool isMap) {
    if (m_frames.size() >= static_cast<size_t>(kMaxJSONDepth)) return false;
    Place(container);
    m_frames.push_back(Frame{ZKRef<IZKType>(IZKType::Retain(container)), isMap, ZKRef<data::IZKString>()});
    return true;
  }

  // Member names repeat from object to object; equal names share one immutable string (which
  // nobody can tell from separate equal strings) and its cached hash.
  data::IZKString* SharedKey(const char16_t* text, rapidjson::SizeType length) {
    const std::u16string_view name(text, length);
    auto found = m_keys.find(name);
    if (found != m_keys.end()) return found->second.Get();
    ZKRef<data::IZKString> key(CreateJSONString(text, length));
    // Only a name whose string holds exactly the parser's units is kept (not one cut at a
    // zero character or with a surrogate replaced), so the entry's view, which lies in the
    // string's own units, equals the text it is looked up by.
    const std::u16string_view units(key->DirectChars(), static_cast<size_t>(key->Length()));
    if (m_keys.size() >= kSharedKeys || units != name) return IZKType::AutoRelease(key.Detach());
    data::IZKString* stored = key.Get();
    m_keys.emplace(units, std::move(key));
    return stored;
  }

  static constexpr size_t kSharedKeys = 512;

  std::vector<Frame> m_frames;
  ZKRef<IZKType> m_root;
  std::exception_ptr m_failure;
  std::unordered_map<std::u16string_view, ZKRef<data::IZKString>> m_keys;
};

// Checks that a text is one JSON value within the depth limit and tells whether it is a
// number, without building anything.
class ValueProbe : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueProbe> {
 public:
  bool Default() { return Seen(false); }
  bool Int(int) { return Seen(true); }
  bool Uint(unsigned) { return Seen(true); }
  bool Int64(int64_t) { return Seen(true); }
  bool Uint64(uint64_t) { return Seen(true); }
  // Out of range as in TreeBuilder::Double: such a text is no JSON value, so it stays a string.
  bool Double(double value) { return std::isfinite(value) && Seen(true); }
  bool StartObject() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool rootIsNumber = false;

 private:
  bool Seen(bool number) {
    if (m_first) rootIsNumber = number;
    m_first = false;
    return true;
  }
  bool Open() {
    Seen(false);
    return ++m_depth <= kMaxJSONDepth;
  }
  bool Close() {
    --m_depth;
    return true;
  }

  bool m_first = true;
  int m_depth = 0;
};

using JSONWriter = rapidjson::Writer<rapidjson::StringBuffer>;

class TreeWriter {
 public:
  explicit TreeWriter(JSONWriter& writer) : m_writer(writer) {}

  void Write(const IZKType* value, const IZKType* key, int depth) {
    // The usual classes first, recognised by their type_info: the dynamic_cast chain below is
    // what decides, but it would cost more than the rest of the writing.
    if (value != nullptr) {
      const std::type_info& type = typeid(*value);
      if (impl::IsExactly<data::UTF16String>(type)) return WriteString(static_cast<const data::IZKString*>(value));
      if (impl::IsExactly<data::Int>(type) || impl::IsExactly<data::Uint>(type) ||
          impl::IsExactly<data::Double>(type)) {
        return WriteNumber(static_cast<const data::IZKNumber*>(value), key);
      }
      if (impl::IsExactly<data::Bool>(type))
        return Check(m_writer.Bool(static_cast<const data::IZKBool*>(value)->Value()));
      if (impl::IsExactly<data::Nil>(type)) return Check(m_writer.Null());
      if (impl::IsExactly<data::MutableList>(type)) return WriteList(static_cast<const data::IZKList*>(value), depth);
      if (impl::IsExactly<data::MutableMap>(type)) return WriteMap(static_cast<const data::IZKMap*>(value), depth);
    }
    if (const auto* string = dynamic_cast<const data::IZKString*>(value)) {
      WriteString(string);
    } else if (const auto* number = dynamic_cast<const data::IZKNumber*>(value)) {
      WriteNumber(number, key);
    } else if (const auto* boolean = dynamic_cast<const data::IZKBool*>(value)) {
      Check(m_writer.Bool(boolean->Value()));
    } else if (const auto* list = dynamic_cast<const data::IZKList*>(value)) {
      WriteList(list, depth);
    } else if (const auto* map = dynamic_cast<const data::IZKMap*>(value)) {
      WriteMap(map, depth);
    } else if (dynamic_cast<const data::IZKNull*>(value) != nullptr) {
      Check(m_writer.Null());
    } else {
      base::ThrowIllegalArgument("Bad JSON object Type: %&", value);
    }
  }

 private:
  void Enter(int depth) {
    if (depth >= kMaxJSONDepth) base::ThrowIllegalArgument("JSON nesting deeper than %d", kMaxJSONDepth);
  }

  // A writer that refuses a token (a NaN) would otherwise leave a cut text behind it.
  static void Check(bool written) {
    if (!written) base::ThrowIllegalArgument("Bad JSON data");
  }

  void WriteList(const data::IZKList* list, int depth) {
    Enter(depth);
    Check(m_writer.StartArray());
    const int32_t count = list->Count();
    for (int32_t index = 0; index < count; ++index) Write(list->ObjectAt(index), nullptr, depth + 1);
    Check(m_writer.EndArray());
  }

  void WriteMap(const data::IZKMap* map, int depth) {
    Enter(depth);
    Check(m_writer.StartObject());
    if (const auto* mutableMap = dynamic_cast<const data::MutableMap*>(map)) {
      mutableMap->Table().ForEach(
          [&](const impl::HashMap::Entry& entry) { WriteMember(entry.key, entry.value, depth); });
    } else {
      data::IZKMap::PairIterator* pairs = map->Iterator();
      data::IZKMap::Pair pair{};
      while (pairs->HasNext()) {
        pairs->Next(&pair);
        WriteMember(pair.key, pair.value, depth);
      }
    }
    Check(m_writer.EndObject());
  }

  void WriteMember(const IZKType* key, const IZKType* value, int depth) {
    const data::IZKString* name = key != nullptr && impl::IsExactly<data::UTF16String>(typeid(*key))
                                      ? static_cast<const data::IZKString*>(key)
                                      : dynamic_cast<const data::IZKString*>(key);
    if (name == nullptr) base::ThrowIllegalArgument("Bad JSON map key type: %&", key);
    Encode(name);
    Check(m_writer.Key(m_text.data(), static_cast<rapidjson::SizeType>(m_text.size())));
    Write(value, key, depth + 1);
  }

  void WriteNumber(const data::IZKNumber* number, const IZKType* key) {
    if (number->IsDouble()) {
      if (!m_writer.Double(number->Double())) base::ThrowIllegalArgument("Bad JSON number: %@", number);
    } else if (number->IsUnsigned()) {
      Check(number->Is64Bit() ? m_writer.Uint64(number->Uint64()) : m_writer.Uint(number->Uint()));
    } else if (number->IsSigned()) {
      Check(number->Is64Bit() ? m_writer.Int64(number->Int64()) : m_writer.Int(number->Int()));
    } else {
      LogError("Bad Number, key is %&", key);
      Check(m_writer.Null());
    }
  }

  void WriteString(const data::IZKString* string) {
    Encode(string);
    if (LooksLikeJSON()) {
      // Parsed as a zero-terminated text, as ParseJSON reads its input.
      ValueProbe probe;
      rapidjson::Reader reader;
      rapidjson::StringStream probeStream(m_text.c_str());
      if (reader.Parse<kParseFlags>(probeStream, probe) && !probe.rootIsNumber) {
        rapidjson::StringStream copyStream(m_text.c_str());
        if (!reader.Parse<kParseFlags>(copyStream, m_writer)) base::ThrowIllegalArgument("Bad JSON data");
        return;
      }
    }
    Check(m_writer.String(m_text.data(), static_cast<rapidjson::SizeType>(m_text.size())));
  }

  // Only a text that starts with one of these can hold a JSON value other than a number.
  bool LooksLikeJSON() const {
    for (char c : m_text) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n';
    }
    return false;
  }

  // The string's whole UTF-8 text into m_text (a buffer reused for every string).
  void Encode(const data::IZKString* string) {
    const int32_t length = string->Length();
    m_text.resize(static_cast<size_t>(length) * 3);
    int64_t written = 0;
    string->Encode(data::ZKRange{0, length}, UTF8::Instance(), 0, m_text.data(), static_cast<int64_t>(m_text.size()),
                   &written);
    m_text.resize(static_cast<size_t>(written));
  }

  JSONWriter& m_writer;
  std::string m_text;
};

}  // namespace

IZKType* ParseJSON(const data::IZKString* text) {
  if (text == nullptr) base::ThrowIllegalArgument("Empty JSON string");
  const ZKRef held(text->Clone());
  // The text's own zero-terminated UTF-16 units are parsed, which gives what parsing its UTF-8
  // form gives (see CreateJSONString) without making that copy.
  TreeBuilder builder;
  rapidjson::GenericReader<UTF16Encoding, UTF16Encoding> reader;
  rapidjson::GenericStringStream<UTF16Encoding> stream(held->WideCString());
  const bool parsed = static_cast<bool>(reader.Parse<kParseFlags>(stream, builder));
  builder.RethrowIfFailed();
  if (!parsed) base::ThrowIllegalArgument("Bad JSON data");
  return builder.TakeRoot();
}

data::IZKString* WriteJSON(const IZKType* root) {
  if (dynamic_cast<const data::IZKMap*>(root) == nullptr && dynamic_cast<const data::IZKList*>(root) == nullptr) {
    base::ThrowIllegalArgument("Bad type (must be IZKList or IZKMap): %&", root);
  }
  rapidjson::StringBuffer buffer;
  JSONWriter writer(buffer);
  TreeWriter(writer).Write(root, nullptr, 0);
  return data::StringFromUTF8(buffer.GetString());
}

}  // namespace kadrel::util
