/*
 * Builds a text report in memory and then writes it to a log file in the temporary folder. Dump
 * first asks DumpText for the whole text, which joins a host block, a version block and the
 * manifests found under the host, common and user extension folders. Only after that does it work
 * out the path and replace the file, so a failure while building leaves an earlier dump untouched.
 * Both steps find the host environment through the context that Activate keeps, so a dump before
 * Activate or after Deactivate raises an illegal-state error.
 */
#include "Services/InfoDumper/InfoDumper.h"

#include <string>

#include "Internal/TempFolderFiles.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Zorbel/Preferences.h"
#include "Utility/Paths.h"
#include "Utility/ProductFolders.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKData.h"
#include "kadrel/data/IZKMutableString.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableData.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::infodumper {
namespace {

const kadrel::data::IZKString* Separator() {
  return KADREL_LITERAL("============================================================");
}

host::IEnvironment* Environment(core::IServiceContext* context) {
  if (context == nullptr) kadrel::base::ThrowIllegalState("InfoDumper is not activated");
  return core::GetServiceAs<host::IEnvironment>(context);
}

const char* TextOrNull(const kadrel::data::IZKString* text) { return text != nullptr ? text->UTF8String() : "NULL"; }

// The arguments must stay in the order of the labels, because the format pairs them by position
// alone. The additional folder goes through TextOrNull since the environment may return null for
// it when the 32-bit common folder is not set; the line then reads "NULL".
void AppendHostBlock(kadrel::data::IZKMutableString* out, host::IEnvironment* environment) {
  out->AppendFormat(
      "Host environment:\n \tName:%s\n \tID:%s\n \tVersion:%s\n \tLocale:%s\n \tUI Locale:%s\n \tZorbel "
      "Version:%s\n \tLumaro Runtime Version:%s\n \tLumaro System Path:%s\n \tLumaro Additional System Path:%s\n "
      "\tLumaro User Path:%s\n \tPlayerDebuggerMode:%d",
      environment->GetAppName()->UTF8String(), environment->GetAppId()->UTF8String(),
      environment->GetAppVersion()->UTF8String(), environment->GetLocale()->UTF8String(),
      environment->GetUILocale()->UTF8String(), environment->GetBuildVersion()->UTF8String(),
      environment->GetPlatformVersion()->UTF8String(), environment->GetSystemExtensionFolder()->UTF8String(),
      TextOrNull(environment->GetAdditionalExtensionFolder()), environment->GetUserExtensionFolder()->UTF8String(),
      zorbel::PlayerDebugModePreference() ? 1 : 0);
}

// Appends the manifest text of every bundle of the folder, in the folder's listing order.
void AppendManifestsOf(kadrel::data::IZKMutableString* out, const kadrel::data::IZKString* folder) {
  // A path that is no directory adds nothing and logs nothing, so an absent extension folder does
  // not count as an error.
  if (!kadrel::io::IsDirectory(folder)) return;
  // The try surrounds the whole loop: a manifest that fails to read ends the walk of this folder,
  // but the text appended so far stays and DumpText goes on with its next folder.
  try {
    kadrel::data::MutableList* names = kadrel::io::ListDirectory(folder);
    for (int32_t index = 0; index < names->Count(); ++index) {
      auto* name = static_cast<const kadrel::data::IZKString*>(names->ObjectAt(index));
      const kadrel::data::IZKString* entry = kadrel::io::CombinePath(folder, name);
      if (!kadrel::io::IsDirectory(entry)) continue;
      const kadrel::data::IZKString* candidates[] = {
          kadrel::io::CombinePath(kadrel::io::CombinePath(entry, KADREL_LITERAL("quaxo")),
                                  KADREL_LITERAL("manifest.xml")),
          kadrel::io::CombinePath(kadrel::io::CombinePath(entry, KADREL_LITERAL("QUAXO")),
                                  KADREL_LITERAL("manifest.xml")),
      };
      // The first spelling that exists wins. Where file names ignore case, both candidates lead to
      // the same file, and without the break below its manifest would be appended twice.
      for (const kadrel::data::IZKString* manifest : candidates) {
        if (!kadrel::io::FileExists(manifest)) continue;
        kadrel::data::MutableData* bytes = kadrel::io::ReadFileData(manifest, false);
        kadrel::util::LogDebug("Found manifest file at path: %@", manifest);
        out->AppendString(kadrel::data::StringFromUTF8Bytes(static_cast<const char*>(bytes->Bytes()),
                                                            static_cast<int32_t>(bytes->Length())));
        out->AppendFormat("\n");
        break;
      }
    }
  } catch (...) {
    kadrel::util::LogError("Error retrieving extension manifest files in directory: %@", folder);
  }
}

}  // namespace

void InfoDumper::Create(InfoDumper** out) { *out = new InfoDumper(); }

InfoDumper::~InfoDumper() = default;

void InfoDumper::Activate(core::IServiceContext* context) { m_context.ResetRetaining(context); }

void InfoDumper::Deactivate(core::IServiceContext*) { m_context.Reset(nullptr); }

const kadrel::data::IZKString* InfoDumper::DumpText() {
  host::IEnvironment* environment = Environment(m_context.Get());
  kadrel::data::MutableString* text = kadrel::data::MutableString::New(4096);
  AppendHostBlock(text, environment);
  text->AppendFormat("\n%@\n", Separator());
  text->AppendFormat(
      "Zorbel Version Information:\n \tMajor Version:%d\n \tMinor Version:%d\n \tPatch Version:%d\n \tAPI "
      "Version:%d",
      11, 5, 3, 20);
  text->AppendFormat("\n%@\n", Separator());
  // The host's folder is searched as it stands, while the two product folders below need
  // "extensions" added to reach their bundles.
  if (const kadrel::data::IZKString* hostFolder = environment->GetHostExtensionFolder()) {
    AppendManifestsOf(text, hostFolder);
  }
  AppendManifestsOf(text, kadrel::io::CombinePath(utility::CommonFilesProductFolder(), KADREL_LITERAL("extensions")));
  AppendManifestsOf(text, kadrel::io::CombinePath(utility::UserProductFolder(), KADREL_LITERAL("extensions")));
  text->AppendFormat("\n");
  return text;
}

ZorbelErrorCode InfoDumper::Dump(kadrel::data::IZKMutableString* path) {
  // Stays outside the try on purpose of the contract: errors while building the report reach the
  // caller, whereas errors from here on are logged and become a return code.
  const kadrel::data::IZKString* text = DumpText();
  try {
    const kadrel::data::IZKString* folder = kadrel::data::StringFromUTF8(utility::LongTempPath().c_str());
    kadrel::io::CreateDirectories(folder);
    const std::string name = internal::SafeFileNamePart(Environment(m_context.Get())->GetAppName()->UTF8String());
    // For an application name that passes through as "Mirro", the file is
    // "Lumaro11-Mirro-dump.log"; each application thus replaces only its own dump.
    const kadrel::data::IZKString* file =
        kadrel::io::CombinePath(folder, kadrel::data::StringWithFormat("Lumaro%d-%s-dump.log", 11, name.c_str()));
    // Appended before the write, so the caller learns the intended path even when the file cannot
    // be written. An exception in the lines above leaves `path` as it was.
    path->AppendString(file);
    if (internal::ReplaceFileWhole(file, text->UTF8String())) return ZorbelErrorCode_success;
    kadrel::util::LogError("Error dumping installation information file: %@", file);
  } catch (const kadrel::base::ZKException& error) {
    kadrel::util::LogError("Error dumping installation information file: %@", error.Message());
  } catch (...) {
    kadrel::util::LogError("Error dumping installation information file.");
  }
  // Reached after a refused write and after either catch, so a failure past DumpText ends as 39
  // and not as an exception.
  return ZorbelErrorCode_systemError;
}

}  // namespace quaxo::services::infodumper
