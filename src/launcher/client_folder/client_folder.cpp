/*
 * Keeps the game client's folder in shape on disk: it creates the expected folder tree, removes
 * game files left in the launcher folder along with legacy folders, and backs up, restores and
 * seeds the client's user data. File copies go through copyFilePreserve, which writes a ".copying"
 * sibling and replaces the target only after a full write, sync and close. Seeding from bundled
 * files is recorded by a marker in the launcher's data folder, and a file the player already has
 * is never overwritten. The server list is remote-managed, so backup and restore both skip it.
 */
#include "launcher/client_folder/client_folder.h"

#include <algorithm>
#include <vector>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/files.h"
#include "updater/versions.h"

namespace corvane::client_folder {

namespace {

// Created under the client root by ensureGameClientLayout; a failure on any one of them is
// ignored.
constexpr const char* kClientFolders[] = {"logs", "screenshots", "configs", "cache",
                                          "temp", "userdata",    "x64"};
// Created under the user-data folder, so the game finds its expected tree even before any seeding.
constexpr const char* kUserDataFolders[] = {
    "AppreciateInfo", "autopolicy", "blacklist", "character",    "commeratebook", "FactionData",
    "FightStat",      "GMLog",      "Layout",    "LogicDataCfg", "Msg",           "qshopitem",
    "rolesave",       "server",     "usercache", "WarToken"};
// Removed from the launcher folder, not the client root; only real directories are removed, and
// symlinks are left alone.
constexpr const char* kMisplacedFolders[] = {
    "bbsfiles",  "BBSPages",    "cursors",  "data",  "directx", "font",  "fonts",
    "help",      "info",        "locales",  "maps",  "music",   "physx", "reportbugs",
    "runtime32", "swiftshader", "userdata", "video", "x64"};
constexpr const char* kMisplacedFiles[] = {"ElementClient.exe", "PhysXDevice.dll",
                                           "PhysXCooking.dll", "PhysXCore.dll", "PhysXLoader.dll"};
// Removed from the launcher folder by removeLegacyGameFolders; "config" is kept while a client
// game version can still be read from it.
constexpr const char* kLegacyFolders[] = {"config", "launcher", "patcher"};
// If any of these is missing, the user data counts as incomplete and may be seeded again.
constexpr const char* kKeyUserDataFiles[] = {"accounts.txt", "systemsettings.ini",
                                             "currentserver.ini", "server/serverlist.txt"};

// The launcher's own records of the client, in its data folder.
fs::path launcherData(const ClientLayout& layout) {
  return layout.launcherFolder() / "corvane_data";
}
fs::path seedMarker(const ClientLayout& layout) {
  return launcherData(layout) / "userdata_seed.done";
}
fs::path snapshotFolder(const ClientLayout& layout) {
  return launcherData(layout) / "userdata_snapshot";
}

// Every path below `folder`, in lexical order, relative to it.
std::vector<fs::path> walk(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The first iteration error ends the walk quietly, and the paths gathered so far are returned.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(it->path().lexically_relative(folder));
  }
  // Sorting compares paths element by element, so a parent folder comes before everything inside
  // it.
  std::sort(out.begin(), out.end());
  return out;
}

// Copies what is not remote-managed from one user-data tree into another.
core::Status copyTree(const fs::path& from, const fs::path& to) {
  for (const auto& rel : walk(from)) {
    if (isRemoteManagedUserData(core::pathToGenericUtf8(rel))) continue;
    std::error_code ec;
    // symlink_status does not follow links. A link, or any entry that is neither a directory nor a
    // regular file (or that cannot be read), is skipped rather than copied.
    const auto status = fs::symlink_status(from / rel, ec);
    if (fs::is_directory(status)) {
      if (auto st = platform::createFolders(to / rel, 0755); !st) return st;
    } else if (fs::is_regular_file(status)) {
      if (auto st = platform::createFolders((to / rel).parent_path(), 0755); !st) return st;
      if (auto st = copyFilePreserve(from / rel, to / rel, status.permissions()); !st) return st;
    }
  }
  return {};
}

}  // namespace

ClientExecutable GameClient64Paths(const ClientLayout& layout) {
  const auto names = layout.executables64();
  std::error_code ec;
  for (const fs::path& exe : names) {
    // The first candidate that exists on disk wins.
    if (fs::exists(exe, ec)) return {exe, layout.x64()};
  }
  // If none exists, the first candidate is still returned, so the caller always gets a path to
  // report or check.
  return {names[0], layout.x64()};
}

bool isRemoteManagedUserData(std::string_view rel) {
  // Comparison ignores case and slash style: "Server\ServerList.TXT" becomes
  // "server/serverlist.txt" and matches.
  std::string p = core::toLower(rel);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p == "server/serverlist.txt";
}

void ensureGameClientLayout(const ClientLayout& layout, const SeedSource& seed) {
  if (!layout.known()) return;
  // If the root itself cannot be created, nothing else is attempted, including seeding.
  if (!platform::createFolders(layout.root(), 0755)) return;
  for (const char* f : kClientFolders)
    (void)platform::createFolders(layout.root() / core::pathFromUtf8(f), 0755);
  for (const char* f : kUserDataFolders)
    (void)platform::createFolders(layout.userData() / core::pathFromUtf8(f), 0755);
  // Seeding runs last, after the folder tree exists.
  seedBundledUserDataIfNeeded(layout, seed);
}

void removeMisplacedGameContent(const ClientLayout& layout) {
  const fs::path& launcherFolder = layout.launcherFolder();
  std::error_code ec;
  for (const char* name : kMisplacedFolders) {
    const fs::path folder = launcherFolder / core::pathFromUtf8(name);
    if (fs::is_directory(fs::symlink_status(folder, ec))) fs::remove_all(folder, ec);
  }
  for (const char* name : kMisplacedFiles)
    fs::remove(launcherFolder / core::pathFromUtf8(name), ec);
}

void removeLegacyGameFolders(const ClientLayout& layout,
                             const std::function<void(std::string_view)>& debugLog) {
  std::error_code ec;
  if (!fs::is_directory(layout.root(), ec)) return;
  for (const char* name : kLegacyFolders) {
    // A client version file under config/ means the folder is still the game's.
    if (std::string_view(name) == "config" &&
        updater::ReadClientGameVersion(layout.launcherFolder()) > 0)
      continue;
    const fs::path p = layout.launcherFolder() / core::pathFromUtf8(name);
    if (!fs::is_directory(fs::symlink_status(p, ec))) continue;
    fs::remove_all(p, ec);
    if (ec && debugLog)
      debugLog("legacy cleanup: falha ao remover " + core::pathToUtf8(p) + ": " + ec.message());
  }
}

core::Status copyFilePreserve(const fs::path& from, const fs::path& to, fs::perms bits) {
  // Writing goes to a sibling temp file, so a failed copy never leaves a half-written target.
  const fs::path tmp = core::withSuffix(to, ".copying");
  std::error_code ec;
  // A stale temp from an earlier failed run is removed first, because the writer opens with
  // CreateNew.
  fs::remove(tmp, ec);
  auto out = platform::FileWriter::open(tmp, platform::FileWriter::Open::CreateNew,
                                        static_cast<unsigned>(bits & fs::perms::mask));
  if (!out) return std::unexpected(out.error());
  auto abandon = [&](core::Error err) {
    (void)out->close();
    fs::remove(tmp, ec);
    return core::fail(std::move(err));
  };
  // Starts as success; after the first failed write it holds that error, and later blocks are not
  // written.
  core::Status copied;
  if (auto st = platform::readInBlocks(from, 1 << 20,
                                       [&](std::string_view block) {
                                         if (copied) copied = out->write(block);
                                       });
      !st) {
    return abandon(st.error());
  }
  if (!copied) return abandon(copied.error());
  if (auto st = out->sync(); !st) return abandon(st.error());
  if (auto st = out->close(); !st) return abandon(st.error());
  // The target is replaced only after the data is synced and closed; on failure the temp is
  // removed.
  if (auto st = platform::replaceFile(tmp, to); !st) {
    fs::remove(tmp, ec);
    return st;
  }
  return {};
}

core::Status backupUserData(const ClientLayout& layout) {
  std::error_code ec;
  const fs::path userdata = layout.userData();
  // A missing user-data folder is not an error: there is nothing to back up.
  if (!fs::is_directory(userdata, ec)) return {};
  const fs::path snapshot = snapshotFolder(layout);
  // The old snapshot is dropped first, so files deleted since the last backup do not linger in it.
  fs::remove_all(snapshot, ec);
  if (auto st = platform::createFolders(snapshot, 0755); !st) return st;
  return copyTree(userdata, snapshot);
}

core::Status restoreUserData(const ClientLayout& layout) {
  std::error_code ec;
  const fs::path snapshot = snapshotFolder(layout);
  if (!fs::is_directory(snapshot, ec)) return {};
  if (auto st = platform::createFolders(layout.userData(), 0755); !st) return st;
  // The snapshot is copied over the live folder: files are added or overwritten, and files not in
  // the snapshot are left in place.
  return copyTree(snapshot, layout.userData());
}

core::Status applyBundledUserData(const ClientLayout& layout,
                                  std::span<const core::EmbeddedFile> files) {
  if (files.empty()) return {};
  const fs::path userdata = layout.userData();
  if (auto st = platform::createFolders(userdata, 0755); !st) return st;
  for (const auto& f : files) {
    std::string name(f.path);
    std::replace(name.begin(), name.end(), '\\', '/');
    // Folder entries are skipped; the folders they hold are created for the files below them.
    if (name.empty() || name.ends_with('/')) continue;
    // With no slash, find_last_of returns npos and npos + 1 wraps to 0, so "a.txt" gives "a.txt".
    const std::string last = name.substr(name.find_last_of('/') + 1);
    if (last == "_keep" || last == ".keep") continue;
    const fs::path dest = userdata / core::pathFromUtf8(name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dest, ec))) continue;  // the player's own file stays
    if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
    if (auto st = platform::writeFileAtomic(dest, f.text(), 0644); !st) return st;
  }
  return {};
}

bool userDataLooksIncomplete(const ClientLayout& layout) {
  std::error_code ec;
  return std::any_of(
      std::begin(kKeyUserDataFiles), std::end(kKeyUserDataFiles),
      [&](const char* f) { return !fs::exists(layout.userData() / core::pathFromUtf8(f), ec); });
}

bool isUserDataSeedDone(const ClientLayout& layout) {
  std::error_code ec;
  return fs::exists(seedMarker(layout), ec);
}

void markUserDataSeedDone(const ClientLayout& layout) {
  // A failed marker write is ignored, so seeding may run again on the next start; existing files
  // are still kept.
  if (!platform::createFolders(launcherData(layout), 0755)) return;
  (void)platform::writeFileAtomic(seedMarker(layout), "1\n", 0644);
}

bool shouldSeedBundledUserData(const ClientLayout& layout, const std::string& recordedVersion) {
  if (isUserDataSeedDone(layout)) return false;
  const std::string v = core::trim(recordedVersion);
  // An empty or "0" recorded version means no client was recorded, so seeding happens. " 3 " trims
  // to "3" and seeds only if a key file is missing.
  if (v.empty() || v == "0") return true;
  return userDataLooksIncomplete(layout);
}

void seedBundledUserDataIfNeeded(const ClientLayout& layout, const SeedSource& seed) {
  if (!shouldSeedBundledUserData(layout,
                                 seed.recordedVersion ? seed.recordedVersion() : std::string()))
    return;
  // The marker is written only when every bundled file was applied, so a partial failure is
  // retried later.
  if (applyBundledUserData(layout, seed.files)) markUserDataSeedDone(layout);
}

bool seedBundledUserDataAfterFirstInstall(const ClientLayout& layout,
                                          std::span<const core::EmbeddedFile> files) {
  // Unlike the normal check, this ignores the recorded version and completeness; only the marker
  // stops it.
  if (isUserDataSeedDone(layout)) return false;
  if (!applyBundledUserData(layout, files)) return false;
  markUserDataSeedDone(layout);
  return true;
}

ClientFolder::ClientFolder(const ClientLayout& layout, SeedSource seed)
    : layout_(layout), seed_(std::move(seed)) {}

void ClientFolder::start(launcher::EventSink&, const core::Context&) {
  if (!layout_.known()) return;
  // The folder tree and seeding come first, then misplaced content is cleared from the launcher
  // folder.
  ensureGameClientLayout(layout_, seed_);
  removeMisplacedGameContent(layout_);
}

void LegacyFolders::start(launcher::EventSink& events, const core::Context&) {
  if (!layout_.known()) return;
  // Removal failures reach the runtime's info log through the event sink.
  removeLegacyGameFolders(layout_, [&events](std::string_view line) {
    events.withRuntime([line](shell::Runtime& rt) { rt.logInfo(line); });
  });
}

}  // namespace corvane::client_folder
