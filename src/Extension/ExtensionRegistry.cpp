/*
 * Keeps the installed extensions by id and fills that store on activation from the manifests found
 * in the search folders. Activate runs a pipeline: the folder scan collects manifest records and
 * their extensions in one FoundManifests, three passes then shrink a list of positions into it,
 * and Insert enters what is left. Two stores must agree at all times: m_extensions owns the
 * extensions and gives the visiting order, while m_byId answers lookups through unowned pointers.
 * Enter, RemoveExtension and Deactivate therefore change both. Lookups, listeners and visitors
 * work on the result until Deactivate empties it.
 */
#include "Extension/ExtensionRegistry.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include "Extension/ExtensionManifestFactory.h"
#include "Extension/ExtensionRegistryException.h"
#include "Extension/IExtension.h"
#include "Extension/IExtensionManifest.h"
#include "Extension/IExtensionRegistryListener.h"
#include "Extension/IVersion.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Utility/ProductFolders.h"
#include "XML/XmlLibrary.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/Date.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "win32posix/win32.h"

namespace quaxo::extension {
namespace {

using internal::Report;
using kadrel::IZKType;
using kadrel::base::CheckedCast;
using kadrel::data::IZKList;
using kadrel::data::IZKString;
using kadrel::data::MutableList;
using kadrel::data::MutableMap;
using kadrel::util::kLogDebug;
using kadrel::util::kLogError;
using kadrel::util::kLogInfo;

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

// The format needs one "%@", which the id fills. Because this doesn't return, callers may go on
// after it as if their check had held: RemoveExtension uses its iterator right after the call.
[[noreturn]] void ThrowRegistryError(const char* format, const IZKString* id) {
  kadrel::ZKRef<IZKString> message;
  kadrel::data::FormatString(message.Out(), format, id);
  throw ExtensionRegistryException(message.Get());
}

// A regular file, following links: a folder named "manifest.xml" is not a manifest.
// One status query for a path that is no link, the common case, whose attributes the reading
// then takes over (`queried`); a link is asked about its target, as FileExists and IsDirectory
// ask, and left for the reading to query again.
bool IsFile(const IZKString* path, WIN32_FILE_ATTRIBUTE_DATA* attributes, bool* queried) {
  *queried = false;
  // A path that can't be queried, such as a missing one, counts as no file, which lets ScanBundle
  // go on to its second spelling.
  if (!GetFileAttributesExW(path->WideCString(), GetFileExInfoStandard, attributes)) return false;
  // For a link these attributes describe the link and not its target, so they must not reach the
  // reading; `queried` stays false on this way out.
  if ((attributes->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return kadrel::io::FileExists(path) && !kadrel::io::IsDirectory(path);
  if ((attributes->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  *queried = true;
  return true;
}

// Bundle versions that could not be parsed order below every other version.
bool IsGreater(const IVersion* a, const IVersion* b) {
  // With no version on the left the answer is false even if the right has none either; that tie is
  // left to IsEqual.
  if (a == nullptr) return false;
  if (b == nullptr) return true;
  return a->IsGreaterThan(b);
}

// Two missing versions count as equal, so the modification dates decide between two bundles whose
// versions are both null. One missing version equals no present one.
bool IsEqual(const IVersion* a, const IVersion* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->IsEqualTo(b);
}

// Turns a version into its IZKType base, the form the "%@" arguments take here; null stays null.
const IZKType* VersionText(IVersion* version) { return version; }

// Drops from `order` the positions marked in `marked`, keeping the others in order.
void DropMarked(std::vector<int32_t>& order, const std::vector<bool>& marked) {
  // The positions index `marked` directly, so it must be as long as the manifests list, not as
  // `order`, which may already be shorter. With order 3, 0, 2 and only position 0 marked, 3, 2
  // remains.
  std::erase_if(order, [&](int32_t position) { return marked[static_cast<size_t>(position)]; });
}

// Copies the text's UTF-16 units into a key that owns them, so that the standard containers
// compare by content and not by string object. The comparison is exact: ids that differ only in
// case are two ids.
std::u16string Units(const IZKString* text) {
  std::u16string units(static_cast<size_t>(text->Length()), u'\0');
  text->GetChars(units.data(), {0, text->Length()});
  return units;
}

void DescribeSize(const char* title, IExtension::ISize* size) {
  Report(kLogDebug, "%s", title);
  // A missing size leaves its title line alone in the log.
  if (size == nullptr) return;
  Report(kLogDebug, "   -> Height                   : %@", size->GetHeight());
  Report(kLogDebug, "   -> Width                    : %@", size->GetWidth());
}

// One DEBUG line per value; a failure while writing a line is swallowed and the next follows.
template <class Line>
void Try(Line&& line) {
  try {
    line();
  } catch (...) {
  }
}

void DescribeExtension(IExtension* extension) {
  // Thirty getters per extension, each touching the extension's memory again, for lines that
  // are usually off.
  if (!internal::Reports(kLogDebug)) return;
  // The getter runs inside the Try as well, so one that throws costs its own line and not the
  // activation. In the blocks below that write several lines, a failure ends the rest of that
  // block.
  Try([&] { Report(kLogDebug, "-> BasePath                    : %@", extension->GetBasePath()); });
  Try([&] { Report(kLogDebug, "-> ExtensionBundleId           : %@", extension->GetExtensionBundleId()); });
  Try([&] {
    Report(kLogDebug, "-> ExtensionBundleVersion      : %@", VersionText(extension->GetExtensionBundleVersion()));
  });
  Try([&] { Report(kLogDebug, "-> ID                          : %@", extension->GetId()); });
  Try([&] { Report(kLogDebug, "-> Version                     : %@", VersionText(extension->GetVersion())); });
  Try([&] { Report(kLogDebug, "-> MainPath                    : %@", extension->GetMainPath()); });
  Try([&] { Report(kLogDebug, "-> ScriptPath                  : %@", extension->GetScriptPath()); });
  Try([&] { Report(kLogDebug, "-> ScriptEngineId              : %@", extension->GetScriptEngineId()); });
  Try([&] {
    IZKList* parameters = extension->GetEngineCommandLineParameters();
    // A missing parameter list writes nothing, whereas missing start events further down are
    // logged with a count of 0.
    if (parameters == nullptr) return;
    Report(kLogDebug, "-> EngineCommandLine           : %d", parameters->Count());
    for (int32_t i = 0; i < parameters->Count(); ++i)
      Report(kLogDebug, "   ->parameter           ->: %@", parameters->ObjectAt(i));
  });
  Try([&] { Report(kLogDebug, "-> AutoVisible                 : %@", extension->GetAutoVisible()); });
  Try([&] {
    IZKList* events = extension->GetStartOnEvents();
    int32_t count = events != nullptr ? events->Count() : 0;
    Report(kLogDebug, "-> StartOn -> Event            : %d", count);
    for (int32_t i = 0; i < count; ++i) Report(kLogDebug, "\t-> Event                     : %@", events->ObjectAt(i));
  });
  Try([&] { Report(kLogDebug, "-> Type                        : %@", extension->GetType()); });
  Try([&] { Report(kLogDebug, "-> Menu                        : %@", extension->GetMenu()); });
  Try([&] { Report(kLogDebug, "-> MenuPlacement               : %@", extension->GetMenuPlacement()); });
  Try([&] { DescribeSize("-> Size", extension->GetSize()); });
  Try([&] { DescribeSize("-> MaxSize", extension->GetMaxSize()); });
  Try([&] { DescribeSize("-> MinSize", extension->GetMinSize()); });
  Try([&] {
    Report(kLogDebug, "-> IconPath");
    Report(kLogDebug, "   -> IconPath -> Normal       : %@", extension->GetIcon(0));
    Report(kLogDebug, "   -> IconPath -> Disbaled     : %@", extension->GetIcon(1));
    Report(kLogDebug, "   -> IconPath -> RollOver     : %@", extension->GetIcon(2));
    Report(kLogDebug, "   -> IconPath -> DarkNormal   : %@", extension->GetIcon(3));
    Report(kLogDebug, "   -> IconPath -> DarkRollOver : %@", extension->GetIcon(4));
  });
  Try([&] { Report(kLogDebug, "-> DefaultExtensionData        : %@", extension->GetExtensionData(0)); });
  Try([&] { Report(kLogDebug, "-> SpecialExtensionData        : %@", extension->GetExtensionData(1)); });
  Try([&] {
    IZKList* runtimes = extension->GetRequiredRuntimeList();
    if (runtimes == nullptr) return;
    Report(kLogDebug, "-> RequiredRuntimeList            : %d", runtimes->Count());
    for (int32_t i = 0; i < runtimes->Count(); ++i) {
      auto* runtime = CheckedCast<IExtension::IRuntime>(runtimes->ObjectAt(i));
      Report(kLogDebug, "   -> RequiredRuntime -> Name     : %@", runtime->GetName());
      Report(kLogDebug, "   -> RequiredRuntime -> Version  : %@", runtime->GetVersionRange());
    }
  });
}

}  // namespace

void ExtensionRegistry::Create(ExtensionRegistry** out, IZKList* searchFolders) {
  *out = new ExtensionRegistry(searchFolders);
}

ExtensionRegistry::ExtensionRegistry(IZKList* searchFolders) {
  // Null leaves m_searchFolders null, which is the sign for Activate to compute the defaults. An
  // empty list is not the same: it yields an empty copy, and the activation then scans nothing.
  if (searchFolders == nullptr) return;
  MutableList::Create(m_searchFolders.Out());
  for (int32_t i = 0; i < searchFolders->Count(); ++i) m_searchFolders->Add(searchFolders->ObjectAt(i));
}

// Defined here because the header only declares the map and list types that the members'
// references point to.
ExtensionRegistry::~ExtensionRegistry() = default;

// Hands out the registry's own list, not a copy, so a change made to it reaches the next
// activation.
IZKList* ExtensionRegistry::SearchFolders() const { return m_searchFolders.Get(); }

// The order of the passes matters. Invalid manifests go first, so that a broken newer copy can't
// displace a valid older one. Bundle copies are settled before extension ids, because copies of
// one bundle that declare the same ids would otherwise be decided by their place in the list and
// not by their version.
void ExtensionRegistry::Activate(services::core::IServiceContext* context) {
  kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(), "quaxo::extension::ExtensionRegistry::Activate");
  // The context must be set before anything else here uses it: the default folders are looked up
  // through it, and each manifest is created with it.
  m_context.ResetRetaining(context);
  MutableMap::Create(m_extensions.Out());
  // Has to be emptied together with the new map, since its entries point at extensions that the
  // old map kept alive.
  m_byId.clear();
  MutableList::Create(m_listeners.Out());
  // Computed once: the list outlives Deactivate, so a later activation finds it set and scans the
  // same folders.
  if (m_searchFolders == nullptr) ComputeDefaultSearchFolders();

  // What reading the manifests leaves behind goes with this pool.
  kadrel::base::AutoReleasePoolScope pool;
  // Declared after the pool and so destroyed before it. By then Insert has entered the surviving
  // extensions in m_extensions, which holds them from there on.
  FoundManifests found;
  {
    // Every manifest's document is freed on this thread, most as soon as it is read.
    xml::ParsingBatch batch;
    for (int32_t i = 0; i < m_searchFolders->Count(); ++i) {
      auto* folder = CheckedCast<IZKString>(m_searchFolders->ObjectAt(i));
      Try([&] { Report(kLogInfo, "Searching for valid extensions in '%@'", folder); });
      ScanFolder(folder, found);
    }
  }
  // This order is more than cosmetic: among manifests with equal claims the passes keep the one
  // that comes first in it, and Insert fills the map in it.
  ManifestOrder order = InMapOrder(found);
  RemoveInvalidManifests(found, order);
  RemoveBundleDuplicates(found, order);
  RemoveExtensionIdDuplicates(found, order);
  Insert(found, order);
  kadrel::util::WriteTraceLine("%s | %s ends", SourceFile(), "quaxo::extension::ExtensionRegistry::Activate");
}

void ExtensionRegistry::Deactivate(services::core::IServiceContext*) {
  kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(), "quaxo::extension::ExtensionRegistry::Deactivate");
  // The list is emptied but stays in place, and the next Activate replaces it with a new one, so
  // listeners have to be added again after each activation.
  if (m_listeners) m_listeners->RemoveRange({0, m_listeners->Count()});
  // The extensions go in the order of their memory, about the order they were read, not in the
  // map's: at a large installation each one's values would otherwise be freed cold, at random.
  std::vector<IExtension*> held;
  held.reserve(m_byId.size());
  // The extra reference keeps each extension alive while both stores are cleared, so that the
  // map's Clear doesn't free them in its own order. The Release below gives it back.
  for (const auto& [id, entry] : m_byId) held.push_back(IZKType::Retain(entry.extension));
  m_byId.clear();
  if (m_extensions) m_extensions->Clear();
  // std::less gives a total order over pointers into separate allocations, which the built-in
  // comparison doesn't promise.
  std::sort(held.begin(), held.end(), std::less<IExtension*>());
  for (IExtension* extension : held) IZKType::Release(extension);
  m_context.Reset(nullptr);
  kadrel::util::WriteTraceLine("%s | %s ends", SourceFile(), "quaxo::extension::ExtensionRegistry::Deactivate");
}

// Builds a list of two to four folders. The host's folder, if there is one, is taken as it stands;
// the common product folder, its 64-bit counterpart where one exists and the user's product folder
// each get "extensions" appended. None is checked here, since ScanFolder skips those that don't
// exist.
void ExtensionRegistry::ComputeDefaultSearchFolders() {
  kadrel::base::AutoReleasePoolScope pool;
  MutableList::Create(m_searchFolders.Out());
  const IZKString* extensions = KADREL_LITERAL("extensions");
  auto* environment = services::core::GetServiceAs<services::host::IEnvironment>(m_context.Get());
  const IZKString* hostFolder = environment->GetHostExtensionFolder();
  if (hostFolder != nullptr) m_searchFolders->Add(const_cast<IZKString*>(hostFolder));
  m_searchFolders->Add(
      const_cast<IZKString*>(kadrel::io::CombinePath(utility::CommonFilesProductFolder(), extensions)));
  if (const IZKString* folder64 = utility::CommonFilesProductFolder64(); folder64 != nullptr)
    m_searchFolders->Add(const_cast<IZKString*>(kadrel::io::CombinePath(folder64, extensions)));
  m_searchFolders->Add(const_cast<IZKString*>(kadrel::io::CombinePath(utility::UserProductFolder(), extensions)));
}

void ExtensionRegistry::ScanFolder(const IZKString* folder, FoundManifests& found) {
  try {
    // A file, a dangling link or a missing folder holds no bundles.
    if (!kadrel::io::IsDirectory(folder)) return;
    Try([&] { Report(kLogDebug, "Searching for valid extensions in '%s'", folder->UTF8String()); });
    std::vector<DWORD> attributes;
    // The attributes come in step with the names, so that attributes[i] describes entry i below
    // and ScanBundle needs no query of its own for a plain entry.
    MutableList* entries = kadrel::io::ListDirectory(folder, &attributes);
    // An entry adds at most one path, so the entry count is an upper limit that spares rehashing
    // during the loop.
    found.indexByPath.reserve(found.indexByPath.size() + static_cast<size_t>(entries->Count()));
    for (int32_t i = 0; i < entries->Count(); ++i) {
      const IZKString* bundle = kadrel::io::CombinePath(folder, CheckedCast<IZKString>(entries->ObjectAt(i)));
      ScanBundle(bundle, attributes[static_cast<size_t>(i)], found);
    }
  } catch (const kadrel::base::IZKException& failure) {
    // The error stops here, so Activate goes on with the next search folder, and bundles already
    // read from this one stay in `found`.
    Report(kLogError, "An error occurred while trying to access the extensions dir at %@: %@", folder,
           failure.Message());
  } catch (...) {
    Report(kLogError, "An error occurred while trying to access the extensions dir at %@: %@", folder,
           KADREL_LITERAL("A general error occurred while accessing the extension manifest files"));
  }
}

void ExtensionRegistry::ScanBundle(const IZKString* bundle, DWORD listed, FoundManifests& found) {
  // What reading one manifest leaves behind goes at once; the list keeps the manifest.
  kadrel::base::AutoReleasePoolScope pool;
  // Lives outside the try so that the handlers can name the manifest; it is still null if the
  // failure came before the path was built.
  const IZKString* path = nullptr;
  // A fault in one bundle drops that bundle only; the folder's other bundles are still read.
  try {
    // The listing has already told a folder from a file; only a link is asked about its target.
    const bool folder = (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kadrel::io::IsDirectory(bundle)
                                                                     : (listed & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Plain files beside the bundles are passed over without a log line, as are folders with
    // neither manifest spelling.
    if (!folder) return;
    path = kadrel::io::CombinePath(bundle, KADREL_LITERAL("quaxo/manifest.xml"));
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    bool queried = false;
    if (!IsFile(path, &attributes, &queried)) {
      // The second spelling matters on a case-sensitive file system. IsFile resets `queried`, so
      // the attributes used below belong to the path tried last.
      path = kadrel::io::CombinePath(bundle, KADREL_LITERAL("QUAXO/manifest.xml"));
      if (!IsFile(path, &attributes, &queried)) return;
    }
    IExtensionManifest* manifest = queried ? CreateExtensionManifestFromFile(m_context.Get(), path, attributes)
                                           : CreateExtensionManifestFromFile(m_context.Get(), path);
    // Filled on the side and stored only at the end: if reading a value throws, no half-filled
    // record enters the list.
    FoundManifest kept;
    // These references are what keeps the values once the pool has let the manifest go.
    kept.path.ResetRetaining(manifest->GetExtensionManifestPath());
    kept.bundleId.ResetRetaining(manifest->GetExtensionBundleId());
    kept.bundleVersion.ResetRetaining(manifest->GetExtensionBundleVersion());
    // Without a date modDate stays empty, and such a manifest can't win or lose a version tie by
    // age.
    if (kadrel::util::Date* date = manifest->GetModDate(); date != nullptr) kept.modDate = date->Milliseconds();
    kept.valid = manifest->IsValid();
    // The range starts at the current end of the shared list. With 5 extensions collected and 3 in
    // this manifest, it gets firstExtension 5 and extensionCount 3, that is positions 5 to 7.
    // Extensions left by a bundle that failed halfway are thus skipped, as no range covers them.
    kept.firstExtension = static_cast<int32_t>(found.extensions.size());
    if (IZKList* extensions = manifest->GetExtensions(); extensions != nullptr) {
      for (int32_t e = 0; e < extensions->Count(); ++e)
        found.extensions.emplace_back(IZKType::Retain(CheckedCast<IExtension>(extensions->ObjectAt(e))));
      kept.extensionCount = extensions->Count();
    }
    // The same folder reached twice yields its manifest once, the later read replacing it.
    auto [entry, added] = found.indexByPath.emplace(Units(path), static_cast<int32_t>(found.manifests.size()));
    if (added) {
      found.manifests.push_back(std::move(kept));
    } else {
      // The new record takes over the old one's position. The extensions of the earlier read stay
      // in found.extensions until `found` goes, but no range points at them any more.
      found.manifests[static_cast<size_t>(entry->second)] = std::move(kept);
    }
    Try([&] { Report(kLogDebug, "Found manifest file at path: %@", path); });
  } catch (const kadrel::base::IZKException& failure) {
    Report(kLogError, "Dropped the extension bundle at %@ (manifest %@): %@", bundle, path, failure.Message());
  } catch (...) {
    Report(kLogError, "Dropped the extension bundle at %@ (manifest %@): %s", bundle, path,
           "A general error occurred while accessing the extension manifest files");
  }
}

// The manifests as a map keyed by path would list them: the paths' bucket order, not the order
// of the folders. The map is filled without its own lookups, the index having ruled out repeats;
// each path is its own value, which leads back to its manifest.
ExtensionRegistry::ManifestOrder ExtensionRegistry::InMapOrder(const FoundManifests& found) {
  kadrel::ZKRef<MutableMap> byPath;
  MutableMap::Create(byPath.Out());
  // Keyed by the address of the string object, not by its text: the map hands back the very
  // pointers put in, and `found` keeps them alive meanwhile.
  std::unordered_map<const IZKType*, int32_t> positions;
  positions.reserve(found.manifests.size());
  for (size_t i = 0; i < found.manifests.size(); ++i) {
    auto* path = const_cast<IZKString*>(found.manifests[i].path.Get());
    byPath->AddAbsent(path, path);
    positions.emplace(path, static_cast<int32_t>(i));
  }
  ManifestOrder order;
  order.reserve(found.manifests.size());
  byPath->Table().ForEach(
      [&](const kadrel::impl::HashMap::Entry& entry) { order.push_back(positions.at(entry.value)); });
  return order;
}

void ExtensionRegistry::RemoveInvalidManifests(const FoundManifests& found, ManifestOrder& order) {
  auto invalid = [&](int32_t position) { return !found.manifests[static_cast<size_t>(position)].valid; };
  // This loop only writes the log lines, from the last manifest to the first; the removal follows
  // in one sweep that keeps the order of the rest.
  for (auto at = order.rbegin(); at != order.rend(); ++at) {
    if (!invalid(*at)) continue;
    const IZKString* path = found.manifests[static_cast<size_t>(*at)].path.Get();
    Try([&] { Report(kLogDebug, "Removed ExtensionManifest at %@ because it is invalid", path); });
  }
  std::erase_if(order, invalid);
}

// Keeps one manifest per bundle id: the highest version, then among equal versions the later
// modification date, else the one met first. Take positions 4, 7 and 2 in that order with versions
// 1.0, 2.0 and 1.5: 4 is held at first, 7 replaces it and marks 4, then 2 loses to 7 and is
// marked, so only 7 stays.
void ExtensionRegistry::RemoveBundleDuplicates(const FoundManifests& found, ManifestOrder& order) {
  // bundle id -> the manifest kept for it
  std::unordered_map<std::u16string, int32_t> kept;
  kept.reserve(order.size());
  std::vector<bool> removed(found.manifests.size(), false);
  for (int32_t position : order) {
    const FoundManifest& manifest = found.manifests[static_cast<size_t>(position)];
    const IZKString* bundleId = manifest.bundleId.Get();
    // Manifests without a bundle id don't compete with one another, so all of them pass.
    if (bundleId == nullptr) continue;
    auto [slot, added] = kept.emplace(Units(bundleId), position);
    if (added) continue;
    const FoundManifest& holder = found.manifests[static_cast<size_t>(slot->second)];
    IVersion* newVersion = manifest.bundleVersion.Get();
    IVersion* heldVersion = holder.bundleVersion.Get();
    // Both dates must be present; if either is missing, the manifest already held stays.
    const bool later = manifest.modDate && holder.modDate && *manifest.modDate > *holder.modDate;
    bool replaces = IsGreater(newVersion, heldVersion) || (IsEqual(newVersion, heldVersion) && later);
    const FoundManifest& loser = replaces ? holder : manifest;
    const FoundManifest& winner = replaces ? manifest : holder;
    Try([&] {
      if (replaces) {
        Report(kLogInfo, "Found a newer version for ExtensionManifest '%@' (replacing version '%@' with '%@').",
               bundleId, VersionText(heldVersion), VersionText(newVersion));
      } else {
        Report(kLogInfo,
               "A newer/equal version for ExtensionManifest '%@' already exists, ignoring second ExtensionManifest "
               "(got '%@'; ignoring '%@').",
               bundleId, VersionText(heldVersion), VersionText(newVersion));
      }
      Report(kLogDebug, "Added ExtensionManifest from '%@' to out list", loser.path.Get());
      Report(kLogDebug, "Keeping ExtensionManifest from '%@'", winner.path.Get());
    });
    // The mark has to come before the slot moves on, because slot->second still names the old
    // holder here and afterwards would name the winner.
    removed[static_cast<size_t>(replaces ? slot->second : position)] = true;
    if (replaces) slot->second = position;
  }
  DropMarked(order, removed);
}

// Drops a manifest as a whole as soon as one of its ids is taken, so a bundle is entered with all
// its extensions or none. For manifests with ids A, B then C, A then D, the second goes because of
// its A. The set is shared by all manifests, so one that repeats an id within itself goes too.
void ExtensionRegistry::RemoveExtensionIdDuplicates(const FoundManifests& found, ManifestOrder& order) {
  std::unordered_set<std::u16string> taken;
  taken.reserve(order.size());
  std::vector<bool> removed(found.manifests.size(), false);
  for (int32_t position : order) {
    const FoundManifest& manifest = found.manifests[static_cast<size_t>(position)];
    bool duplicate = false;
    for (int32_t e = 0; e < manifest.extensionCount && !duplicate; ++e) {
      const IZKString* id = found.extensions[static_cast<size_t>(manifest.firstExtension + e)]->GetId();
      // insert reports false for an id already in the set, which ends the walk through this
      // manifest.
      if (taken.insert(Units(id)).second) continue;
      duplicate = true;
      Try([&] {
        Report(kLogInfo, "Found duplicate extension with id '%s'", id->UTF8String());
        Report(kLogInfo, "ExtensionManifest will be removed");
      });
    }
    removed[static_cast<size_t>(position)] = duplicate;
  }
  DropMarked(order, removed);
}

void ExtensionRegistry::Insert(const FoundManifests& found, const ManifestOrder& order) {
  m_byId.reserve(m_byId.size() + order.size());
  for (int32_t position : order) {
    const FoundManifest& manifest = found.manifests[static_cast<size_t>(position)];
    const IZKString* path = manifest.path.Get();
    Try([&] {
      Report(kLogInfo, "ExtensionManifest '%@' contains '%d' valid extensions for this host", path,
             manifest.extensionCount);
    });
    for (int32_t e = 0; e < manifest.extensionCount; ++e) {
      IExtension* extension = found.extensions[static_cast<size_t>(manifest.firstExtension + e)].Get();
      const IZKString* id = extension->GetId();
      // The result can be ignored: m_byId was emptied at the start of the activation, and the pass
      // before has left no id twice.
      Enter(extension, path);
      Try([&] { Report(kLogInfo, "Found extension with id '%@'", id); });
      DescribeExtension(extension);
    }
  }
}

// The one place where extensions come in, for the scan and for AddExtension alike. m_byId is asked
// first because it settles whether the id is free, which AddAbsent relies on; a taken id leaves
// both stores as they were.
bool ExtensionRegistry::Enter(IExtension* extension, const IZKString* manifestPath) {
  auto* id = const_cast<IZKString*>(extension->GetId());
  auto [slot, added] = m_byId.try_emplace(
      Units(id), Entry{extension, kadrel::ZKRef<IZKString>(IZKType::Retain(const_cast<IZKString*>(manifestPath)))});
  if (!added) return false;
  try {
    m_extensions->AddAbsent(id, extension);
  } catch (...) {
    // Takes the entry back if the map could not accept the extension; otherwise m_byId would keep
    // a pointer that nothing retains.
    m_byId.erase(slot);
    throw;
  }
  return true;
}

void ExtensionRegistry::AddExtension(IExtension* extension) {
  const IZKString* id = extension->GetId();
  // A taken id throws before any listener hears of the extension. The null path marks it as one
  // that came from no manifest.
  if (!Enter(extension, nullptr)) ThrowRegistryError("An extension with ID '%@' already exists", id);
  // Both stores already hold the extension here, so a listener that looks it up by id finds it.
  for (int32_t i = 0; i < m_listeners->Count(); ++i)
    CheckedCast<IExtensionRegistryListener>(m_listeners->ObjectAt(i))->ExtensionAdded(extension);
}

void ExtensionRegistry::RemoveExtension(const IZKString* extensionId) {
  // A null id takes the same way out as an unknown one and ends in the exception.
  auto found = extensionId != nullptr ? m_byId.find(Units(extensionId)) : m_byId.end();
  if (found == m_byId.end()) ThrowRegistryError("No extension with ID '%@' exists", extensionId);
  // m_byId's pointer is unowned and the map is about to drop its reference, so this one keeps the
  // extension alive until the last listener has been called. By then a lookup of its id gives
  // null.
  kadrel::ZKRef<IExtension> extension(IZKType::Retain(found->second.extension));
  m_byId.erase(found);
  m_extensions->Remove(extensionId);
  for (int32_t i = 0; i < m_listeners->Count(); ++i)
    CheckedCast<IExtensionRegistryListener>(m_listeners->ObjectAt(i))->ExtensionRemoved(extension.Get());
}

// The pointer is borrowed from the registry. A caller that needs it beyond the extension's removal
// or Deactivate must retain it.
IExtension* ExtensionRegistry::GetExtension(const IZKString* extensionId) {
  if (extensionId == nullptr) return nullptr;
  auto found = m_byId.find(Units(extensionId));
  return found != m_byId.end() ? found->second.extension : nullptr;
}

// Null asks for all extensions, in the map's order. A list gives the matches in the list's own
// order, with unknown ids left out and repeated ones repeated: b, x, a with x unknown yields b, a.
// Before the first activation the result is an empty list, not null.
IZKList* ExtensionRegistry::GetExtensions(IZKList* extensionIds) {
  MutableList* result = MutableList::New();
  if (m_extensions == nullptr) return result;
  if (extensionIds == nullptr) {
    m_extensions->Table().ForEach([&](const kadrel::impl::HashMap::Entry& entry) { result->Add(entry.value); });
    return result;
  }
  for (int32_t i = 0; i < extensionIds->Count(); ++i) {
    if (IExtension* extension = GetExtension(CheckedCast<IZKString>(extensionIds->ObjectAt(i))); extension != nullptr)
      result->Add(extension);
  }
  return result;
}

void ExtensionRegistry::Accept(IExtensionRegistryVisitor* visitor) {
  if (m_extensions == nullptr) return;
  // The visitors may not change the registry, but a snapshot keeps the walk safe if one does.
  kadrel::base::AutoReleasePoolScope pool;
  IZKList* extensions = GetExtensions(nullptr);
  // The map's order is random in memory: each step asks for the extension a few steps ahead
  // and for the values of a nearer one, so that their loads overlap the visits before them.
  constexpr int32_t kAhead = 4;
  const int32_t count = extensions->Count();
  for (int32_t i = 0; i < count; ++i) {
    // With 10 extensions, step 0 prefetches number 8 and the values of number 4. From step 2 on
    // the first check fails, and from step 6 on the second, so neither reads past the end.
    if (i + 2 * kAhead < count) __builtin_prefetch(extensions->ObjectAt(i + 2 * kAhead));
    if (i + kAhead < count) CheckedCast<IExtension>(extensions->ObjectAt(i + kAhead))->PrefetchValues();
    CheckedCast<IExtension>(extensions->ObjectAt(i))->Accept(visitor);
  }
}

void ExtensionRegistry::AddListener(IExtensionRegistryListener* listener) {
  // Before the first activation there is no list yet, and the listener is ignored without an
  // error.
  if (listener == nullptr || m_listeners == nullptr) return;
  m_listeners->Add(listener);
}

void ExtensionRegistry::RemoveListener(IExtensionRegistryListener* listener) {
  if (listener == nullptr || m_listeners == nullptr) return;
  m_listeners->RemoveObject(listener);
}

// Null has two meanings here: the id is unknown, or the extension was entered through AddExtension
// and has no manifest. GetExtension tells them apart.
const IZKString* ExtensionRegistry::GetManifestPath(const IZKString* extensionId) {
  if (extensionId == nullptr) return nullptr;
  auto found = m_byId.find(Units(extensionId));
  return found != m_byId.end() ? found->second.manifestPath.Get() : nullptr;
}

}  // namespace quaxo::extension
