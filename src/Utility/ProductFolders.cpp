/*
 * Builds the product's folders by joining a fixed subfolder to base folders looked up on each
 * call; nothing is cached here.
 */
#include "Utility/ProductFolders.h"

#include "Utility/CommonFilesVariables.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Path.h"
#include "kadrel/system/WinEnvironment.h"

namespace quaxo::utility {

namespace {

const kadrel::data::IZKString* ProductSubFolder() { return KADREL_LITERAL("Norvane\\Lumaro\\"); }

}  // namespace

const kadrel::data::IZKString* CommonFilesProductFolder() {
  const kadrel::data::IZKString* folder = CommonFilesX86Folder();
  // On a system without the x86 variable the plain common-files folder takes its place.
  if (folder == nullptr) folder = CommonFilesFolder();
  return kadrel::io::CombinePath(folder, ProductSubFolder());
}

const kadrel::data::IZKString* CommonFilesProductFolder64() {
  // The x86 variable serves only as a test here. Without it CommonFilesProductFolder already
  // returns the plain folder, so null keeps callers from getting the same folder twice.
  if (CommonFilesX86Folder() == nullptr) return nullptr;
  const kadrel::data::IZKString* folder = CommonFilesFolder();
  if (folder == nullptr) return nullptr;
  return kadrel::io::CombinePath(folder, ProductSubFolder());
}

const kadrel::data::IZKString* UserProductFolder() {
  return kadrel::system::WinEnvironment::Instance()->GetAppDataDirectory(KADREL_LITERAL("Norvane/Lumaro"));
}

}  // namespace quaxo::utility
