#pragma once
// The client folder's housekeeping: the folders the game expects, content
// unpacked in the wrong place and the former launcher's folders removed, the
// 64-bit client executable, the default user data for a fresh client, and a
// snapshot of the player's user data that an update cannot overwrite.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "client/layout.h"
#include "core/embedded.h"
#include "core/error.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::client_folder {

namespace fs = std::filesystem;
using client::ClientLayout;

// The default user data compiled into the launcher (paths relative to the
// client's userdata folder; "_keep" files only hold their folder).
std::span<const core::EmbeddedFile> embeddedDefaultUserData();

struct ClientExecutable {
  fs::path path;    // ElementClient_64.exe, else elementclient_64.exe, else the first (missing)
  fs::path folder;  // the layout's x64 folder
};
ClientExecutable GameClient64Paths(const ClientLayout& layout);

// The server list always comes from the update host: never snapshotted.
bool isRemoteManagedUserData(std::string_view rel);

// What seeding needs to know: the recorded client version and the files.
struct SeedSource {
  std::function<std::string()> recordedVersion;
  std::span<const core::EmbeddedFile> files;
};

// The client folders and user-data folders (failures ignored), then the default
// user data when it is due.
void ensureGameClientLayout(const ClientLayout& layout, const SeedSource& seed);
// The client's content unpacked in the launcher folder itself.
void removeMisplacedGameContent(const ClientLayout& layout);
// `debugLog` receives "legacy cleanup: falha ao remover ..." lines; may be empty.
void removeLegacyGameFolders(const ClientLayout& layout,
                             const std::function<void(std::string_view)>& debugLog);

// Copies a file through a temporary one and a rename, flushed to disk: the
// destination is the old file or the whole new one, never a part.
core::Status copyFilePreserve(const fs::path& from, const fs::path& to, fs::perms bits);
// The user data's snapshot lives in the launcher's data folder.
core::Status backupUserData(const ClientLayout& layout);
core::Status restoreUserData(const ClientLayout& layout);

core::Status applyBundledUserData(const ClientLayout& layout,
                                  std::span<const core::EmbeddedFile> files);
bool userDataLooksIncomplete(const ClientLayout& layout);
bool isUserDataSeedDone(const ClientLayout& layout);
void markUserDataSeedDone(const ClientLayout& layout);
bool shouldSeedBundledUserData(const ClientLayout& layout, const std::string& recordedVersion);
void seedBundledUserDataIfNeeded(const ClientLayout& layout, const SeedSource& seed);
// True when it laid the default user data down now (false: the marker says it
// was done before, or it could not be applied).
bool seedBundledUserDataAfterFirstInstall(const ClientLayout& layout,
                                          std::span<const core::EmbeddedFile> files);

// The subsystem: at start-up it lays out the client folder of the launcher
// folder and removes content unpacked in the wrong place.
class ClientFolder final : public launcher::Subsystem {
 public:
  // `layout` is kept by reference.
  ClientFolder(const ClientLayout& layout, SeedSource seed);
  std::string_view name() const override { return "client folder"; }
  void registerOperations(launcher::OperationTable&) override {}
  void start(launcher::EventSink& events, const core::Context& life) override;

 private:
  const ClientLayout& layout_;
  SeedSource seed_;
};

// The former launcher's folders, removed at start-up once the update manager
// exists (a subsystem of its own so that the start-up order shows the step).
class LegacyFolders final : public launcher::Subsystem {
 public:
  explicit LegacyFolders(const ClientLayout& layout) : layout_(layout) {}
  std::string_view name() const override { return "legacy folders"; }
  void registerOperations(launcher::OperationTable&) override {}
  void start(launcher::EventSink& events, const core::Context& life) override;

 private:
  const ClientLayout& layout_;
};

}  // namespace corvane::client_folder
