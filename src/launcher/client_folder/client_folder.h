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

#include "core/embedded.h"
#include "core/error.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::client_folder {

namespace fs = std::filesystem;

// The default user data compiled into the launcher (paths relative to the
// client's userdata folder; "_keep" files only hold their folder).
std::span<const core::EmbeddedFile> embeddedDefaultUserData();

struct ClientExecutable {
  fs::path path;    // ElementClient_64.exe, else elementclient_64.exe, else the first (missing)
  fs::path folder;  // <root>/element/x64
};
ClientExecutable GameClient64Paths(const fs::path& root);

// The server list always comes from the update host: never snapshotted.
bool isRemoteManagedUserData(std::string_view rel);

// What seeding needs to know: the recorded client version and the files.
struct SeedSource {
  std::function<std::string()> recordedVersion;
  std::span<const core::EmbeddedFile> files;
};

// The client folders and user-data folders (failures ignored), then the default
// user data when it is due.
void ensureGameClientLayout(const fs::path& root, const SeedSource& seed);
void removeMisplacedGameContent(const fs::path& launcherFolder);
// `debugLog` receives "legacy cleanup: falha ao remover ..." lines; may be empty.
void removeLegacyGameFolders(const fs::path& launcherFolder,
                             const std::function<void(std::string_view)>& debugLog);

// Copies a file through a temporary one and a rename, flushed to disk: the
// destination is the old file or the whole new one, never a part.
core::Status copyFilePreserve(const fs::path& from, const fs::path& to, fs::perms bits);
core::Status backupUserData(const fs::path& clientFolder);
core::Status restoreUserData(const fs::path& clientFolder);

core::Status applyBundledUserData(const fs::path& clientFolder,
                                  std::span<const core::EmbeddedFile> files);
bool userDataLooksIncomplete(const fs::path& clientFolder);
bool isUserDataSeedDone(const fs::path& root);
void markUserDataSeedDone(const fs::path& root);
bool shouldSeedBundledUserData(const fs::path& root, const std::string& recordedVersion);
void seedBundledUserDataIfNeeded(const fs::path& root, const SeedSource& seed);
// True when it laid the default user data down now (false: the marker says it
// was done before, or it could not be applied).
bool seedBundledUserDataAfterFirstInstall(const fs::path& root,
                                          std::span<const core::EmbeddedFile> files);

// The subsystem: at start-up it lays out the client folder of the launcher
// folder and removes content unpacked in the wrong place.
class ClientFolder final : public launcher::Subsystem {
 public:
  ClientFolder(std::function<fs::path()> launcherFolder, SeedSource seed);
  std::string_view name() const override { return "client folder"; }
  void registerOperations(launcher::OperationTable&) override {}
  void start(shell::Runtime& runtime, const core::Context& life) override;

 private:
  std::function<fs::path()> launcherFolder_;
  SeedSource seed_;
};

// The former launcher's folders, removed at start-up once the update manager
// exists (a subsystem of its own so that the start-up order shows the step).
class LegacyFolders final : public launcher::Subsystem {
 public:
  explicit LegacyFolders(std::function<fs::path()> launcherFolder)
      : launcherFolder_(std::move(launcherFolder)) {}
  std::string_view name() const override { return "legacy folders"; }
  void registerOperations(launcher::OperationTable&) override {}
  void start(shell::Runtime& runtime, const core::Context& life) override;

 private:
  std::function<fs::path()> launcherFolder_;
};

}  // namespace corvane::client_folder
