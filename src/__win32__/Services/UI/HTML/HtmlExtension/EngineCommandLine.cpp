// The engine's command line: the contract with the engine process, which learns everything
// about its extension and host from these 16 fields.
#include <string>
#include <vector>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Host/IEnvironment.h"
#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "Services/UI/Window/INativeWindow.h"
#include "Services/Zorbel/Preferences.h"
#include "Services/Zorbel/VerificationService/IVerificationService.h"
#include "Utility/Base64.h"
#include "Utility/CommandLineFields.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/JSON.h"
#include "win32posix/threads.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {
namespace {

using internal::Report;
using kadrel::util::kLogError;
using kadrel::util::kLogInfo;

// Paths of fields 1 and 2 are shorter than this; so is the whole line, by its own limit.
constexpr size_t kMaxPath = 260;
// The test below uses >=, so the longest line accepted has 32767 UTF-16 units.
constexpr size_t kMaxCommandLine = 32768;

// Null gives an empty string. The length is passed explicitly, so the characters need no
// terminator.
std::u16string Wide(const kadrel::data::IZKString* text) {
  if (text == nullptr) return {};
  return std::u16string(text->DirectChars(), static_cast<size_t>(text->Length()));
}

// Null is treated like "", so an unset text yields an empty field instead of a failure.
std::u16string Wide(const char* utf8) { return Wide(kadrel::data::StringFromUTF8(utf8 != nullptr ? utf8 : "")); }

// Goes through c_str(), so the text ends at its first zero character.
std::u16string Wide(const std::string& utf8) { return Wide(utf8.c_str()); }

// Only a missing service becomes null; any other exception goes on to the caller. Each caller
// decides whether it can do without the service.
template <class Interface>
Interface* FindService(core::IServiceContext* context) {
  try {
    return core::GetServiceAs<Interface>(context);
  } catch (const core::NoSuchServiceException&) {
    return nullptr;
  }
}

// Field 16: the staging variable wins; otherwise the host says.
bool IsStagingEnvironment(host::IApplicationCallbacks* callbacks) {
  static const char16_t kName[] = u"Lumaro_Ingest_Env_Stage";
  // With no buffer, the call returns the size needed including the terminating zero, or 0 when the
  // variable does not exist. Only existence counts: a value of "0" selects staging as well, and
  // the value itself is merely logged.
  DWORD size = GetEnvironmentVariableW(kName, nullptr, 0);
  if (size > 0) {
    std::u16string value(size, u'\0');
    DWORD length = GetEnvironmentVariableW(kName, value.data(), size);
    // The second call returns the length without the terminator, so this cuts it off. For the
    // value "1", size is 2 and length is 1.
    value.resize(length);
    Report(kLogInfo, "Environment variable for setting ingest environment found and it is %s",
           kadrel::data::StringFromChars(value.data(), static_cast<int32_t>(value.size()))->UTF8String());
    return true;
  }
  Report(kLogInfo, "Environment variable for setting ingest environment not found");
  // Starts as false, which stands if the callback leaves it alone.
  bool staging = false;
  callbacks->GetIngestEnvironmentStage(staging);
  return staging;
}

// Field 12: the parameters as compact JSON in one unbroken Base64 text.
std::u16string EngineParameters(ExtensionRecord* record) {
  // The default field, sent when there is no record or it has no parameters.
  std::u16string field = u"e30=";
  if (record == nullptr || record->engineParameters == nullptr) return field;
  try {
    const kadrel::data::IZKString* json = kadrel::util::WriteJSON(record->engineParameters.Get());
    kadrel::ZKRef<kadrel::data::MutableString> encoded(kadrel::data::MutableString::Create(64));
    if (!utility::Base64Encode(json->UTF8String(), encoded.Get())) return Wide(json);
    // The default is dropped only after the encoding has worked, so an exception from the JSON
    // writer or the encoder leaves it in place.
    field.clear();
    // Drops the line breaks the encoder may insert: "AAAA\r\nBBBB" becomes "AAAABBBB".
    for (char16_t c : Wide(encoded.Get()))
      if (c != u'\r' && c != u'\n') field += c;
  } catch (...) {
    Report(kLogError, "Fail to wrap engine command lines in json.");
  }
  return field;
}

}  // namespace

// Collects the values, then joins them into one line. Null means the engine cannot be started, and
// the reason has been logged. Missing application callbacks throw instead, so a caller has to be
// ready for both.
const kadrel::data::IZKString* HtmlExtension::BuildEngineCommandLine() {
  const kadrel::data::IZKString* engineFolder = m_environment->GetHtmlEngineFolder();
  if (engineFolder == nullptr) {
    Report(kLogError, "Unable to find LumaroHtmlEngine.");
    return nullptr;
  }
  std::u16string enginePath = Wide(kadrel::io::CombinePath(engineFolder, KADREL_LITERAL("LumaroHtmlEngine.exe")));
  // A path of 259 UTF-16 units passes and one of 260 is refused.
  if (enginePath.size() >= kMaxPath) {
    Report(kLogError, "The full pathname of LumaroHtmlEngine is too long.");
    return nullptr;
  }
  std::u16string mainPage = Wide(m_data->mainUTF8Path);
  if (mainPage.size() >= kMaxPath) {
    Report(kLogError, "The full pathname of html file is too long.");
    return nullptr;
  }
  // Required even when the staging variable would make the callbacks unnecessary.
  auto* callbacks = FindService<host::IApplicationCallbacks>(m_context.Get());
  internal::CheckOrThrow(callbacks != nullptr, ZorbelErrorCode_internalError, "appCallbacks is NULL");
  bool staging = IsStagingEnvironment(callbacks);
  // May be null; EngineParameters then gives its default field.
  ExtensionRecord* record = m_appServices->FindRecordById(m_data->extensionId);
  std::u16string parameters = EngineParameters(record);
  // Without a native window the name is empty. Its field is marked as always quoted, so it still
  // holds its place in the line.
  std::u16string hostWindowClass =
      m_nativeWindow != nullptr ? Wide(m_nativeWindow->GetHostWindowClassName()) : std::u16string();

  // The environment's answer is sent as it is unless the tests below replace it with 100.
  int32_t checkMode = m_environment->IsVerificationDelegatedToEngine();
  auto* verification = FindService<zorbel::IVerificationService>(m_context.Get());
  // Without a verification service the answer is no, and the folder test below may still decide.
  bool reportedAtOnce = verification != nullptr && verification->ShouldSkipVerification(record);
  if (!reportedAtOnce && m_data->isVendorExtension) {
    auto* htmlService = FindService<IHtmlService>(m_context.Get());
    if (htmlService != nullptr) {
      // Both must be false. A vendor extension outside both kinds of folder gets 100; one in a
      // user-writable location keeps the environment's value, for example 1.
      reportedAtOnce = !htmlService->IsInUserExtensionsFolder(m_data->basePath) &&
                       !htmlService->IsUserWritableLocation(m_data->basePath);
    }
  }
  if (reportedAtOnce) checkMode = 100;

  // The order is the contract. The program path is field 1, so the entry at index i becomes field
  // i + 2: the parameters at index 10 are field 12. A new entry in the middle would shift every
  // later field for the engine. The flag asks for quotes in any case and is set for the paths and
  // the window class name.
  std::vector<std::pair<std::u16string, bool>> fields = {
      {mainPage, true},
      {Wide(m_uid), false},
      {Wide(std::to_string(GetCurrentProcessId())), false},
      {Wide(m_environment->GetAppId()), false},
      {Wide(m_environment->GetAppVersion()), false},
      {Wide(m_data->extensionId), false},
      {Wide(std::to_string(zorbel::LogLevelPreference())), false},
      {Wide(m_data->basePath), true},
      {hostWindowClass, true},
      {Wide(std::to_string(static_cast<int32_t>(m_data->windowType))), false},
      {parameters, false},
      {Wide(m_environment->GetUILocale()), false},
      {Wide(std::to_string(m_packedColor)), false},
      {Wide(std::to_string(checkMode)), false},
      {Wide(std::to_string(staging ? 1 : 0)), false},
  };
  std::u16string line;
  // The program name is parsed without escapes, so a double quote in it cannot be expressed. This
  // is why it has its own function, and one that can fail.
  if (!utility::AppendProgramField(enginePath, &line)) {
    Report(kLogError, "The full pathname of LumaroHtmlEngine holds a double quote.");
    return nullptr;
  }
  for (const auto& [text, alwaysQuote] : fields) {
    line += u' ';
    utility::AppendCommandLineField(text, alwaysQuote, &line);
  }
  // Measured on the finished line, because quoting can make fields longer than their text.
  if (line.size() >= kMaxCommandLine) {
    Report(kLogError, "Command line arguments to LumaroHtmlEngine are too long.");
    return nullptr;
  }
  return kadrel::data::StringFromChars(line.data(), static_cast<int32_t>(line.size()));
}

}  // namespace quaxo::services::ui::html
