// The script an engine run follows: one JSON object per line, each a step with its "do" (the
// README of tools/ lists them). A script is read whole before the engine's window exists, and
// one that does not read (a line that is not JSON, an unknown step or procedure, arguments that
// do not fit the procedure) runs no step at all, so a test sees its own mistake rather than half
// a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumaro {

// An argument of a call after the uid, of its procedure's kind.
using StringList = std::vector<std::optional<std::string>>;
using CallArgument = std::variant<std::string, int32_t, int8_t, StringList>;

struct ScriptStep {
  enum class Kind { call, waitText, waitMessage, sleep, hang, crash };
  Kind kind = Kind::sleep;
  int line = 0;
  // call
  uint32_t procedure = 0;
  std::optional<std::string> uid;  // in place of the command line's
  std::vector<CallArgument> arguments;
  uint32_t retryMilliseconds = 2000;  // while nobody listens on the endpoint
  // waitText, waitMessage
  std::string prefix;
  uint32_t message = 0;
  std::optional<uint64_t> wParam;
  uint32_t timeoutMilliseconds = 5000;
  // sleep, hang
  uint32_t milliseconds = 0;
  // crash
  int exitCode = 3;
};

struct EngineScript {
  std::vector<ScriptStep> steps;
  bool endOnDestroy = false;  // WM_DESTROY ends the engine as WM_QUIT does
  double timeoutScale = 0;    // the layer's time-outs in this process, hung time included; 0 keeps them
  // Why the script does not read, and on which line (1-based); empty when it reads.
  std::string error;
  int errorLine = 0;
};

EngineScript ParseEngineScript(const std::string& text);

}  // namespace lumaro
