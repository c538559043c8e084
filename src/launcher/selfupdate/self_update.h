#pragma once
// The launcher's self-update: the build the panel publishes takes this one's
// place when this one is older or is not the published file. The new build is
// downloaded past every cache, hashed as it is written into a file of its own
// beside the executable (`<executable>.new`), checked against the panel's
// SHA-256 and handed to the platform's swap (platform/update_script.h), which
// renames it over the executable once the launcher has closed, only if it
// still has that hash, and starts it. Also the recovery from a client key the
// panel rejected: the build the panel's public configuration names is
// installed in the same way.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "launcher/panel/panel_request.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/store/local_store.h"
#include "net/stream.h"

namespace corvane::selfupdate {

// The self-update's refusals (the pipeline says each in the player's words).
// The panel publishes no address for the new build.
inline constexpr core::ErrorKind DownloadMissing{"endereço do launcher não publicado pelo painel"};
// The panel publishes no SHA-256 for the new build: nothing to check it with.
inline constexpr core::ErrorKind HashMissing{"SHA-256 do launcher não publicado pelo painel"};
// The build downloaded is not the one whose SHA-256 the panel publishes.
inline constexpr core::ErrorKind HashMismatch{
    "launcher baixado não confere com o SHA-256 do painel"};
// The recovery from a rejected client key has had its attempts.
inline constexpr core::ErrorKind RecoveryExhausted{"tentativas de recuperação da chave esgotadas"};

// How far a self-update has come, for the preload screen.
enum class Stage {
  Found,        // a build to install: the download starts
  Downloading,  // with the fraction received (when the size is known)
  Restarting,   // verified: the swap starts in a moment and the launcher closes
  KeyRecovery,  // the panel rejected the client key: the build it publishes is fetched
};

struct SelfUpdateDeps {
  panel::PanelConnection& panel;
  panelconfig::RemoteConfig& remote;
  store::LocalStore& store;
  std::function<void(std::string_view)> log;  // the preload log ("[preload] ...")
  // Where the swap script is kept (private to this installation). The new
  // build itself is staged beside the executable.
  std::function<std::filesystem::path()> workFolder;
  std::function<void(Stage, double fraction)> progress;
  // Closes the launcher the orderly way: the swap waits for this process to end.
  std::function<void()> quit;
};

// A new build as the launcher wrote it: the file staged beside the executable
// and the SHA-256 of the bytes written to it, hashed as they were written
// (never read back from the name).
struct LauncherDownload {
  std::filesystem::path staged;
  std::string sha256;  // lower-case hexadecimal
};

class SelfUpdate {
 public:
  explicit SelfUpdate(SelfUpdateDeps deps);

  // The version the launcher states: the stored one, never below the built-in one.
  std::string localVersion();

  // Brings the launcher to the panel's build. Nothing to do when the panel
  // names no version, or when this build is not older and is the published
  // file (the stored version then follows the panel's, also downwards).
  // Otherwise the new build is installed: on success `restarting()` holds and
  // the launcher is closing; a failure leaves this build in place.
  core::Status bringUpToDate(const core::Context& ctx);

  // After the panel rejected the client key: reads the panel's public launcher
  // configuration and installs the build it publishes (two attempts in a
  // launcher's life, however they are asked for: then RecoveryExhausted).
  // Success means `restarting()`.
  core::Status recoverFromRejectedKey(const core::Context& ctx);

  // A new build takes over: the launcher is closing.
  bool restarting() const { return restarting_; }

 private:
  core::Status install(const core::Context& ctx);
  bool binaryMatchesPanel() const;
  // Streams the build into a file of its own beside the executable (created
  // anew, never through a file or link already at that name), hashing it as
  // it is written.
  core::Result<LauncherDownload> download(const core::Context& ctx, const std::string& address);
  // Compares the hash of what was written with the panel's published one.
  core::Status verify(const LauncherDownload& download) const;
  // Starts the swap with the staged file and its verified hash.
  core::Status startSwap(const LauncherDownload& download) const;
  void persistVersion(const std::string& version);

  SelfUpdateDeps deps_;
  net::StreamTransport downloads_;
  std::atomic<int> recoveryAttempts_{0};
  std::atomic<bool> restarting_{false};
};

}  // namespace corvane::selfupdate
