#include "Services/Zorbel/PropertyParser.h"

#include <cstdlib>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKMutableMap.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/io/IZKTextReader.h"

namespace quaxo::services::zorbel {

class PropertyParser::AbstractState {
 public:
  explicit AbstractState(Machine* machine) : m_machine(machine) {}
  virtual ~AbstractState() = default;
  // One character; true when the state has handed the rest of the line over (or the line is
  // done) and the run must stop.
  virtual bool Feed(char16_t unit) = 0;
  // Called when a run of this state begins.
  virtual void Begin() {}

 protected:
  ParseContext& Context();
  // Hands over to `next`, which then runs from the current position.
  bool HandOver(AbstractState* next);
  // True when the backslash at the current position ends the line.
  bool IsLineContinuation() const;
  // Reads the next line into the context; when there is one, `next` runs over it from 0.
  bool Continue(AbstractState* next);
  // Decodes the escape whose backslash is at the current position and moves the position to
  // its last character.
  char16_t DecodeEscape();

  Machine* m_machine;
};

class PropertyParser::LineStartState final : public AbstractState {
 public:
  using AbstractState::AbstractState;
  bool Feed(char16_t unit) override;
};

class PropertyParser::CommentState final : public AbstractState {
 public:
  using AbstractState::AbstractState;
  bool Feed(char16_t) override { return true; }
};

class PropertyParser::KeyState final : public AbstractState {
 public:
  using AbstractState::AbstractState;
  void Begin() override;
  bool Feed(char16_t unit) override;
};

class PropertyParser::SeparatorState final : public AbstractState {
 public:
  using AbstractState::AbstractState;
  bool Feed(char16_t unit) override;
};

class PropertyParser::ValueState final : public AbstractState {
 public:
  using AbstractState::AbstractState;
  void Begin() override;
  bool Feed(char16_t unit) override;

 private:
  bool m_started = false;  // a character other than blank or tab met in this run
};

// The context, the five states and the state that runs next.
struct PropertyParser::Machine {
  PropertyParser::ParseContext context;
  PropertyParser::LineStartState lineStart{this};
  PropertyParser::CommentState comment{this};
  PropertyParser::KeyState key{this};
  PropertyParser::SeparatorState separator{this};
  PropertyParser::ValueState value{this};
  PropertyParser::AbstractState* next = nullptr;

  // Runs the states over the line and every continuation line they pull in, one run after the
  // other, without nesting.
  void Run() {
    PropertyParser::AbstractState* state = &lineStart;
    while (state != nullptr) {
      next = nullptr;
      state->Begin();
      bool stopped = false;
      while (context.position < context.line->Length()) {
        if (state->Feed(context.line->CharAt(context.position))) {
          stopped = true;
          break;
        }
        ++context.position;
      }
      state = stopped ? next : nullptr;
    }
  }
};

namespace {

bool IsBlank(char16_t unit) { return unit == u' '; }
bool IsSeparator(char16_t unit) { return unit == u' ' || unit == u':' || unit == u'='; }

}  // namespace

PropertyParser::ParseContext& PropertyParser::AbstractState::Context() { return m_machine->context; }

bool PropertyParser::AbstractState::HandOver(AbstractState* next) {
  m_machine->next = next;
  return true;
}

bool PropertyParser::AbstractState::IsLineContinuation() const {
  const ParseContext& context = m_machine->context;
  return context.position == context.line->Length() - 1;
}

bool PropertyParser::AbstractState::Continue(AbstractState* next) {
  ParseContext& context = Context();
  context.position = 0;
  if (context.reader->ReadLine(context.line)) m_machine->next = next;
  return true;
}

char16_t PropertyParser::AbstractState::DecodeEscape() {
  ParseContext& context = Context();
  const char16_t after = context.line->CharAt(++context.position);
  switch (after) {
    case u'n':
      return u'\n';
    case u'r':
      return u'\r';
    case u't':
      return u'\t';
    case u'u': {
      // Four characters, each by its low 8 bits, read as strtol reads base 16.
      if (context.line->Length() - context.position <= 4)
        kadrel::base::ThrowOutOfRange("the escape '\\%@' is cut: '\\u' takes four hexadecimal digits",
                                      kadrel::data::SubstringFrom(context.line, context.position));
      char digits[5] = {};
      for (int i = 0; i < 4; ++i) digits[i] = static_cast<char>(context.line->CharAt(++context.position) & 0xFF);
      return static_cast<char16_t>(std::strtol(digits, nullptr, 16));
    }
    default:
      return after;  // blank, backslash and every other character stand for themselves
  }
}

bool PropertyParser::LineStartState::Feed(char16_t unit) {
  if (IsBlank(unit) || unit == u'\t') return false;
  if (unit == u'#' || unit == u'!') return HandOver(&m_machine->comment);
  return HandOver(&m_machine->key);
}

void PropertyParser::KeyState::Begin() {
  if (Context().key == nullptr) Context().key = kadrel::data::MutableString::New(32);
}

bool PropertyParser::KeyState::Feed(char16_t unit) {
  if (unit == u'\\') {
    if (IsLineContinuation()) return Continue(&m_machine->lineStart);
    unit = DecodeEscape();
  }
  if (IsSeparator(unit)) return HandOver(&m_machine->separator);
  Context().key->AppendChar(unit);
  return false;
}

bool PropertyParser::SeparatorState::Feed(char16_t unit) {
  if (IsSeparator(unit)) return false;
  return HandOver(&m_machine->value);
}

void PropertyParser::ValueState::Begin() {
  m_started = false;
  if (Context().value == nullptr) Context().value = kadrel::data::MutableString::New(64);
}

bool PropertyParser::ValueState::Feed(char16_t unit) {
  if (!m_started && (IsBlank(unit) || unit == u'\t')) return false;
  m_started = true;
  if (unit == u'\\') {
    if (IsLineContinuation()) return Continue(&m_machine->value);
    unit = DecodeEscape();
  }
  Context().value->AppendChar(unit);
  return false;
}

void PropertyParser::Parse(kadrel::io::IZKTextReader* reader, kadrel::data::IZKMutableMap* map) {
  if (reader == nullptr || map == nullptr) kadrel::base::ThrowNullPtr();
  kadrel::data::MutableString* line = kadrel::data::MutableString::New(256);
  while (reader->ReadLine(line)) {
    Machine machine;
    machine.context.reader = reader;
    machine.context.line = line;
    machine.Run();
    if (machine.context.key != nullptr) {
      kadrel::data::MutableString* value = machine.context.value;
      map->AddIfAbsent(
          machine.context.key,
          value == nullptr ? nullptr : const_cast<kadrel::data::IZKString*>(kadrel::data::TakeString(value)));
    }
  }
}

}  // namespace quaxo::services::zorbel
