/*
 * Turns the text of a script into a list of typed steps, or into one error with its line number.
 * ParseEngineScript reads line by line and ReadStep picks the step by its "do"; a call goes on to
 * ReadCall, which checks its arguments against the procedure's entry in the interface table. The
 * helpers report a mistake by throwing ScriptError, which is caught at the line that caused it.
 * Because the arguments are converted here, the code that runs the steps can rely on their number
 * and types.
 */
#include "EngineScript.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "Services/UI/HTML/Engine/EngineRequestInterface.h"

namespace lumaro {
namespace {

using quaxo::services::ui::html::kEngineRequestInterface;

// Carries the message for EngineScript::error from whichever helper finds the mistake up to
// ParseEngineScript; it does not leave this translation unit.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Null means the key is absent. A key present with a JSON null gives a value, so "timeoutMs": null
// is an error and not the default. `step` has to be an object, which ReadStep checks first.
const rapidjson::Value* Member(const rapidjson::Value& step, const char* key) {
  auto found = step.FindMember(key);
  return found == step.MemberEnd() ? nullptr : &found->value;
}

uint64_t Unsigned(const rapidjson::Value& step, const char* key, uint64_t fallback, uint64_t highest) {
  const rapidjson::Value* value = Member(step, key);
  if (value == nullptr) return fallback;
  // Negative numbers and numbers with a fraction, 5.0 included, fail IsUint64 and are refused
  // rather than rounded.
  if (!value->IsUint64() || value->GetUint64() > highest)
    throw ScriptError(std::string("\"") + key + "\" must be a whole number from 0 to " + std::to_string(highest));
  return value->GetUint64();
}

uint32_t Milliseconds(const rapidjson::Value& step, const char* key, uint32_t fallback) {
  // The limit is one day, 86,400,000 ms, which fits 32 bits, so the cast loses nothing.
  return static_cast<uint32_t>(Unsigned(step, key, fallback, 24u * 3600 * 1000));
}

std::string Text(const rapidjson::Value& step, const char* key) {
  const rapidjson::Value* value = Member(step, key);
  if (value == nullptr || !value->IsString()) throw ScriptError(std::string("\"") + key + "\" must be a string");
  // The explicit length keeps a zero character inside the string from cutting it short.
  return {value->GetString(), value->GetStringLength()};
}

// A string argument takes a JSON string as it is and any other value as its compact JSON text,
// so that named requests can be written with their parameters as objects.
std::string ArgumentText(const rapidjson::Value& value) {
  if (value.IsString()) return {value.GetString(), value.GetStringLength()};
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // An object {"a": 1} becomes {"a":1}, and a JSON null becomes the four letters null.
  value.Accept(writer);
  return {buffer.GetString(), buffer.GetSize()};
}

// Picks the variant alternative by the procedure's kind, not by the look of the JSON. CallOnce
// later reads the alternative to decide which member of the RPC argument to fill, so the casts to
// int32_t and int8_t matter. `position` is 0-based and messages count from 1.
CallArgument Argument(Win32PosixRpcKind kind, const rapidjson::Value& value, size_t position) {
  const std::string where = "argument " + std::to_string(position + 1);
  switch (kind) {
    case WIN32POSIX_RPC_IN_STRING:
      return ArgumentText(value);
    case WIN32POSIX_RPC_IN_LONG:
      if (!value.IsInt()) throw ScriptError(where + " must be a 32-bit integer");
      return static_cast<int32_t>(value.GetInt());
    case WIN32POSIX_RPC_IN_SMALL:
      if (value.IsBool()) return static_cast<int8_t>(value.GetBool() ? 1 : 0);
      if (!value.IsInt() || value.GetInt() < -128 || value.GetInt() > 127)
        throw ScriptError(where + " must be true, false or an 8-bit integer");
      return static_cast<int8_t>(value.GetInt());
    case WIN32POSIX_RPC_IN_STRINGS: {
      if (!value.IsArray()) throw ScriptError(where + " must be an array of strings and nulls");
      StringList list;
      for (const rapidjson::Value& item : value.GetArray()) {
        if (item.IsNull()) {
          // A null item stays distinct from an empty string and reaches the call as a null
          // pointer.
          list.emplace_back(std::nullopt);
        } else if (item.IsString()) {
          list.emplace_back(std::string(item.GetString(), item.GetStringLength()));
        } else {
          throw ScriptError(where + " must be an array of strings and nulls");
        }
      }
      return list;
    }
    default:
      throw ScriptError(where + " is an output");
  }
}

void ReadCall(const rapidjson::Value& object, ScriptStep& step) {
  const std::string name = Text(object, "procedure");
  const Win32PosixRpcProcedure* procedure = nullptr;
  for (uint32_t number = 0; number < kEngineRequestInterface.procedureCount; ++number) {
    if (name == kEngineRequestInterface.procedures[number].name) {
      procedure = &kEngineRequestInterface.procedures[number];
      // The index in the table is also the procedure number that the RPC call is made with.
      step.procedure = number;
    }
  }
  if (procedure == nullptr) throw ScriptError("no procedure \"" + name + "\"");
  if (Member(object, "uid") != nullptr) step.uid = Text(object, "uid");
  step.retryMilliseconds = Milliseconds(object, "retryMs", step.retryMilliseconds);

  std::vector<Win32PosixRpcKind> inputs;  // after the uid
  // Kind 0 is the uid, which is not part of "args", and outputs are left out too. For kinds
  // string, string, out string, long the inputs are string and long, so "args" needs exactly two
  // items.
  for (uint32_t i = 1; i < procedure->kindCount; ++i) {
    Win32PosixRpcKind kind = procedure->kinds[i];
    if (kind != WIN32POSIX_RPC_OUT_STRING && kind != WIN32POSIX_RPC_OUT_LONG && kind != WIN32POSIX_RPC_OUT_SMALL)
      inputs.push_back(kind);
  }
  const rapidjson::Value* arguments = Member(object, "args");
  if (arguments != nullptr && !arguments->IsArray()) throw ScriptError("\"args\" must be an array");
  const size_t given = arguments == nullptr ? 0 : arguments->Size();
  if (given != inputs.size())
    throw ScriptError(name + " takes " + std::to_string(inputs.size()) + " arguments after the uid, not " +
                      std::to_string(given));
  for (size_t i = 0; i < given; ++i) step.arguments.push_back(Argument(inputs[i], (*arguments)[i], i));
}

void ReadStep(const rapidjson::Value& object, EngineScript& script, int line) {
  if (!object.IsObject()) throw ScriptError("a step is a JSON object");
  const std::string what = Text(object, "do");
  ScriptStep step;
  step.line = line;
  if (what == "call") {
    step.kind = ScriptStep::Kind::call;
    ReadCall(object, step);
  } else if (what == "waitText") {
    step.kind = ScriptStep::Kind::waitText;
    step.prefix = Text(object, "prefix");
    step.timeoutMilliseconds = Milliseconds(object, "timeoutMs", step.timeoutMilliseconds);
  } else if (what == "waitMessage") {
    step.kind = ScriptStep::Kind::waitMessage;
    if (Member(object, "message") == nullptr) throw ScriptError("\"message\" is missing");
    // The presence check above means the fallback 0 is never used; a missing message is an error,
    // not message 0.
    step.message = static_cast<uint32_t>(Unsigned(object, "message", 0, std::numeric_limits<uint32_t>::max()));
    // Without "wParam" the optional stays empty and the wait accepts any value.
    if (Member(object, "wParam") != nullptr)
      step.wParam = Unsigned(object, "wParam", 0, std::numeric_limits<uint64_t>::max());
    step.timeoutMilliseconds = Milliseconds(object, "timeoutMs", step.timeoutMilliseconds);
  } else if (what == "sleep" || what == "hang") {
    step.kind = what == "sleep" ? ScriptStep::Kind::sleep : ScriptStep::Kind::hang;
    if (Member(object, "ms") == nullptr) throw ScriptError("\"ms\" is missing");
    step.milliseconds = Milliseconds(object, "ms", 0);
  } else if (what == "crash") {
    step.kind = ScriptStep::Kind::crash;
    step.exitCode = static_cast<int>(Unsigned(object, "exitCode", 3, 255));
  } else if (what == "endOnDestroy") {
    // This and "timeoutScale" are settings of the whole run, not steps: they return before the
    // push, so they hold from the start wherever they stand in the script.
    script.endOnDestroy = true;
    return;
  } else if (what == "timeoutScale") {
    const rapidjson::Value* factor = Member(object, "factor");
    if (factor == nullptr || !factor->IsNumber() || factor->GetDouble() <= 0)
      throw ScriptError("\"factor\" must be a number above 0");
    script.timeoutScale = factor->GetDouble();
    return;
  } else {
    throw ScriptError("no step \"" + what + "\"");
  }
  script.steps.push_back(std::move(step));
}

}  // namespace

EngineScript ParseEngineScript(const std::string& text) {
  EngineScript script;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so errorLine is the line an editor shows.
    ++number;
    // getline removes only the line feed, so a script with CRLF endings still has its carriage
    // return here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    rapidjson::Document document;
    document.Parse(line.c_str(), line.size());
    try {
      if (document.HasParseError()) throw ScriptError("not a JSON text");
      ReadStep(document, script, number);
    } catch (const ScriptError& error) {
      // A fresh script is returned, so the steps and settings read from earlier lines are dropped
      // with the rest.
      EngineScript failed;
      failed.error = error.what();
      failed.errorLine = number;
      return failed;
    }
  }
  return script;
}

}  // namespace lumaro
