#include "kadrel/util/JSON.h"

#include <exception>
#include <string>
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
#include "kadrel/data/Uint.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::util {

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

// Builds the object tree from RapidJSON's events. The iterative parser keeps its own stack
// on the heap, and this handler refuses nesting beyond kMaxJSONDepth, so no text can exhaust
// the thread's stack. Exceptions are kept and rethrown after the parser has unwound.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  bool Null() { return Place(data::Nil::Instance()); }
  bool Bool(bool value) { return Place(value ? data::Bool::True() : data::Bool::False()); }
  bool Int(int value) { return Guard([&] { return Place(data::Int::FromInt32(value)); }); }
  bool Uint(unsigned value) {
    return Guard([&] {
      return Place(value <= INT32_MAX ? data::Int::FromInt32(static_cast<int32_t>(value)) : data::Int::FromInt64(value));
    });
  }
  bool Int64(int64_t value) { return Guard([&] { return Place(data::Int::FromInt64(value)); }); }
  bool Uint64(uint64_t value) {
    return Guard([&] {
      if (value <= static_cast<uint64_t>(INT64_MAX)) return Place(data::Int::FromInt64(static_cast<int64_t>(value)));
      return Place(data::Uint::FromUint64(value));
    });
  }
  bool Double(double value) { return Guard([&] { return Place(data::Double::FromDouble(value)); }); }
  // The parser terminates every string, so reading up to the first zero cuts a string that
  // holds an escaped zero character there.
  bool String(const char* text, rapidjson::SizeType, bool) {
    return Guard([&] { return Place(data::StringFromUTF8(text)); });
  }
  bool Key(const char* text, rapidjson::SizeType, bool) {
    return Guard([&] {
      frames_.back().key = data::StringFromUTF8(text);
      return true;
    });
  }
  bool StartObject() {
    return Guard([&] { return Open(data::MutableMap::New(), true); });
  }
  bool EndObject(rapidjson::SizeType) {
    frames_.pop_back();
    return true;
  }
  bool StartArray() {
    return Guard([&] { return Open(data::MutableList::New(), false); });
  }
  bool EndArray(rapidjson::SizeType) {
    frames_.pop_back();
    return true;
  }

  IZKType* Root() const { return root_; }
  void RethrowIfFailed() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Frame {
    IZKType* container;
    bool isMap;
    const data::IZKString* key;  // the member name waiting for its value (autoreleased)
  };

  template <typename Step>
  bool Guard(Step step) {
    try {
      return step();
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  bool Place(IZKType* value) {
    if (frames_.empty()) {
      root_ = value;
    } else if (frames_.back().isMap) {
      static_cast<data::MutableMap*>(frames_.back().container)->AddIfAbsent(const_cast<data::IZKString*>(frames_.back().key), value);
    } else {
      static_cast<data::MutableList*>(frames_.back().container)->Add(value);
    }
    return true;
  }

  bool Open(IZKType* container, bool isMap) {
    if (frames_.size() >= static_cast<size_t>(kMaxJSONDepth)) return false;
    Place(container);
    frames_.push_back(Frame{container, isMap, nullptr});
    return true;
  }

  std::vector<Frame> frames_;
  IZKType* root_ = nullptr;
  std::exception_ptr failure_;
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
  bool Double(double) { return Seen(true); }
  bool StartObject() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool rootIsNumber = false;

 private:
  bool Seen(bool number) {
    if (first_) rootIsNumber = number;
    first_ = false;
    return true;
  }
  bool Open() {
    Seen(false);
    return ++depth_ <= kMaxJSONDepth;
  }
  bool Close() {
    --depth_;
    return true;
  }

  bool first_ = true;
  int depth_ = 0;
};

using JSONWriter = rapidjson::Writer<rapidjson::StringBuffer>;

class TreeWriter {
 public:
  explicit TreeWriter(JSONWriter& writer) : writer_(writer) {}

  void Write(const IZKType* value, const IZKType* key, int depth) {
    if (const auto* string = dynamic_cast<const data::IZKString*>(value)) {
      WriteString(string);
    } else if (const auto* number = dynamic_cast<const data::IZKNumber*>(value)) {
      WriteNumber(number, key);
    } else if (const auto* boolean = dynamic_cast<const data::IZKBool*>(value)) {
      Check(writer_.Bool(boolean->Value()));
    } else if (const auto* list = dynamic_cast<const data::IZKList*>(value)) {
      Enter(depth);
      Check(writer_.StartArray());
      const int32_t count = list->Count();
      for (int32_t index = 0; index < count; ++index) Write(list->ObjectAt(index), nullptr, depth + 1);
      Check(writer_.EndArray());
    } else if (const auto* map = dynamic_cast<const data::IZKMap*>(value)) {
      Enter(depth);
      Check(writer_.StartObject());
      if (const auto* mutableMap = dynamic_cast<const data::MutableMap*>(map)) {
        mutableMap->Table().ForEach([&](const impl::HashMap::Entry& entry) { WriteMember(entry.key, entry.value, depth); });
      } else {
        data::IZKMap::PairIterator* pairs = map->Iterator();
        data::IZKMap::Pair pair{};
        while (pairs->HasNext()) {
          pairs->Next(&pair);
          WriteMember(pair.key, pair.value, depth);
        }
      }
      Check(writer_.EndObject());
    } else if (dynamic_cast<const data::IZKNull*>(value) != nullptr) {
      Check(writer_.Null());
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

  void WriteMember(const IZKType* key, const IZKType* value, int depth) {
    const auto* name = dynamic_cast<const data::IZKString*>(key);
    if (name == nullptr) base::ThrowIllegalArgument("Bad JSON map key type: %&", key);
    Encode(name);
    Check(writer_.Key(text_.data(), static_cast<rapidjson::SizeType>(text_.size())));
    Write(value, key, depth + 1);
  }

  void WriteNumber(const data::IZKNumber* number, const IZKType* key) {
    if (number->IsDouble()) {
      if (!writer_.Double(number->Double())) base::ThrowIllegalArgument("Bad JSON number: %@", number);
    } else if (number->IsUnsigned()) {
      Check(number->Is64Bit() ? writer_.Uint64(number->Uint64()) : writer_.Uint(number->Uint()));
    } else if (number->IsSigned()) {
      Check(number->Is64Bit() ? writer_.Int64(number->Int64()) : writer_.Int(number->Int()));
    } else {
      LogError("Bad Number, key is %&", key);
      Check(writer_.Null());
    }
  }

  void WriteString(const data::IZKString* string) {
    Encode(string);
    if (LooksLikeJSON()) {
      // Parsed as a zero-terminated text, as ParseJSON reads its input.
      ValueProbe probe;
      rapidjson::Reader reader;
      rapidjson::StringStream probeStream(text_.c_str());
      if (reader.Parse<kParseFlags>(probeStream, probe) && !probe.rootIsNumber) {
        rapidjson::StringStream copyStream(text_.c_str());
        if (!reader.Parse<kParseFlags>(copyStream, writer_)) base::ThrowIllegalArgument("Bad JSON data");
        return;
      }
    }
    Check(writer_.String(text_.data(), static_cast<rapidjson::SizeType>(text_.size())));
  }

  // Only a text that starts with one of these can hold a JSON value other than a number.
  bool LooksLikeJSON() const {
    for (char c : text_) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n';
    }
    return false;
  }

  // The string's whole UTF-8 text into text_ (a buffer reused for every string).
  void Encode(const data::IZKString* string) {
    const int32_t length = string->Length();
    text_.resize(static_cast<size_t>(length) * 3);
    int64_t written = 0;
    string->Encode(data::ZKRange{0, length}, UTF8::Instance(), 0, text_.data(), static_cast<int64_t>(text_.size()), &written);
    text_.resize(static_cast<size_t>(written));
  }

  JSONWriter& writer_;
  std::string text_;
};

}  // namespace

IZKType* ParseJSON(const data::IZKString* text) {
  if (text == nullptr) base::ThrowIllegalArgument("Empty JSON string");
  const ZKRef held(text->Clone());
  TreeBuilder builder;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(held->UTF8String());
  const bool parsed = static_cast<bool>(reader.Parse<kParseFlags>(stream, builder));
  builder.RethrowIfFailed();
  if (!parsed) base::ThrowIllegalArgument("Bad JSON data");
  return builder.Root();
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
