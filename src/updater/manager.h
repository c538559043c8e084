#pragma once
// The update manager: the update host's address, the client folder and the
// updater's two log files. One per launcher process; its address, folder and
// log switch are refreshed by other tasks while a run works, so they are read
// and written under one mutex. A run is paused through its own context (see
// pauseRun below), never through the manager.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "updater/downloader.h"
#include "updater/index_trust.h"
#include "updater/manifest.h"
#include "updater/patches.h"
#include "updater/progress.h"
#include "updater/release.h"

namespace corvane::updater {

// The cause a run's context is cancelled with when the player pauses the run.
// The run unwinds as from any cancellation (the .part of a download and the
// interrupted-update record stay for the next run); its mode ends with the
// "PAUSED" report instead of the cancellation's error, and the launcher tells
// the page it paused.
inline constexpr core::ErrorKind Paused{"atualização pausada"};

// Pauses the run working under `run` (its own context): never waits.
inline void pauseRun(const core::Context& run) { run.cancel(core::Error(Paused)); }
// Whether `run` was ended by a pause (rather than by its parent's end).
inline bool pausedRun(const core::Context& run) {
  const auto cause = run.cause();
  return cause && core::is(*cause, Paused);
}

// A verification asked of a client whose installed version is not the one the
// host's signed manifest describes.
inline constexpr core::ErrorKind NotInstalledVersion{
    "Verificação indisponível: a versão no servidor não é a instalada."};

// A package the player picked that no signed package index of the host lists
// (or that could not be checked against one).
inline constexpr core::ErrorKind ManualPackageUnsigned{
    "Pacote recusado: não faz parte de uma atualização assinada deste servidor."};

class Manager {
 public:
  explicit Manager(DownloadSettings settings = {});

  std::string baseURL() const;
  std::filesystem::path installPath() const;
  void setInstallPath(std::filesystem::path path);
  bool logsEnabled() const;

  // The normalised url when not empty (else the address stays), and the log switch.
  void applyRuntimeConfig(std::string_view url, bool logs);
  // Keeps a set address; otherwise takes the first candidate that normalises to one.
  void ensureBaseURL(const std::vector<std::string>& candidates);

  // The keys the host's indexes must be signed with (none by default: indexes
  // are taken as served). Set once the configuration is read.
  void setIndexTrust(IndexTrust trust);
  IndexTrust indexTrust() const;

  // version.sw of the host, trimmed; "0" with an error when it cannot be had.
  core::Result<std::string> fetchRemoteVersion(const core::Context& ctx);

  // An index file of the host (version.sw, manifest.json, patches.json,
  // serverlist.txt), whole, accepted only as the index trust says: with keys,
  // "<name>.sig" is fetched from the same place and must sign the bytes
  // received, and the bytes must be the ones the host's current signed release
  // record lists (see release.h: signed, not expired, not older than a release
  // accepted before). A refusal is a SignatureRejected error and is traced with
  // the file's name ("rollback" for an older release); a failed fetch of the
  // index itself is returned as it is.
  core::Result<std::string> fetchIndex(const core::Context& ctx, std::string_view name,
                                       std::chrono::milliseconds timeout);

  // Migrates an older record, then: was an update left unfinished?
  bool checkInterrupted();

  // The updater's trace (<install root>/corvane_data/updater_trace.log) and, for
  // logToFile, launcher_debug.log in the client folder too. Only with logs on.
  void trace(std::string_view text) const;
  void logToFile(std::string_view text) const;

  const Downloader& downloader() const { return downloader_; }
  void emit(ProgressQueue* queue, ProgressEvent event) const;

  // --- per-file mode -------------------------------------------------------------

  core::Result<Manifest> fetchManifest(const core::Context& ctx, ProgressQueue* queue);
  core::Result<PatchesIndex> fetchPatchesIndex(const core::Context& ctx);
  // Installs or updates file by file from the manifest. A paused run ends with
  // the "PAUSED" report and no error, its record kept.
  core::Status processPerFile(const core::Context& ctx, const Manifest& manifest,
                              const std::string& localText, const std::string& remoteText,
                              ProgressQueue* queue);
  // Downloads and checks the listed paths; a run that ends on the way (pause,
  // shutdown) ends the list with its context's error.
  core::Status downloadList(const core::Context& ctx, const std::vector<std::string>& paths,
                            const Manifest& manifest, std::int64_t total, std::int64_t doneBefore,
                            std::int64_t local, ProgressQueue* queue);
  // Brings the launcher-layer files up to the manifest on a complete client.
  core::Status applyLauncherLayerFromManifest(const core::Context& ctx, const Manifest* manifest,
                                              std::int64_t local, ProgressQueue* queue);
  // --- package mode and the entry point ---------------------------------------

  // Installs or updates from `localText` to `remoteText`: by packages when the
  // host has a package index, file by file otherwise. `mode` is only logged.
  core::Status process(const core::Context& ctx, const std::string& localText,
                       const std::string& remoteText, const std::string& mode,
                       ProgressQueue* queue);
  // The manifest's version when above 0, else the version file's.
  core::Result<std::string> manifestVersion(const core::Context& ctx);
  // With `verify`, the chain ends with the sequential check of every file, which
  // repairs what is still wrong file by file. A paused run ends with the
  // "PAUSED" report and no error, its record kept.
  core::Status processPatchChainVerify(const core::Context& ctx, const std::string& localText,
                                       const std::string& remoteText, const Manifest* manifest,
                                       ProgressQueue* queue, bool verify = false);

  // --- the server list ------------------------------------------------------------

  // Fetches serverlist.txt from the host and installs it over the client's list
  // (plain or zipped). Errors: "URL de updates não configurada", "baixar
  // serverlist: ...", "serverlist vazia no servidor", and those of the
  // installation; the old list stays on every failure.
  core::Status syncServerList(const core::Context& ctx, ProgressQueue* queue);

  // --- verification -------------------------------------------------------------

  // Checks every file against the manifest on four workers and repairs what is
  // wrong: file by file, or through the package chain when the host has packages.
  core::Status verifyIntegrity(const core::Context& ctx, const std::string& localText,
                               ProgressQueue* queue);
  // The sequential check after a package repair; repairs file by file.
  core::Status verifyAllFiles(const core::Context& ctx, const Manifest& manifest,
                              std::int64_t local, ProgressQueue* queue);
  core::Result<std::int64_t> estimatePatchChainBytes(const core::Context& ctx, std::int64_t from,
                                                     std::int64_t to);
  core::Status downloadPatch(const core::Context& ctx, const PatchEntry& entry,
                             const std::filesystem::path& packagePath, ProgressQueue* queue,
                             std::int64_t appliedBytes, std::int64_t chainTotal);
  core::Status applyPatchZip(const core::Context& ctx, const std::filesystem::path& packagePath,
                             const Manifest* manifest, ProgressQueue* queue, std::int64_t local,
                             std::int64_t packageVersion);
  // Applies a package the player picked; the new version text is its name's.
  // With update keys, only a package the host's signed package index lists (by
  // its SHA-256) is applied, and its version is the index's; anything else is
  // a ManualPackageUnsigned error.
  core::Result<std::string> installManual(const core::Context& ctx,
                                          const std::filesystem::path& packagePath,
                                          const std::string& localText);
  // Inside the client folder, or in the launcher's own layer beside it (config/,
  // launcher/, patcher/ under the launcher root); never anywhere else. Works on
  // absolute, lexically normal paths; a client folder that is not absolute
  // allows nothing.
  bool isAllowedPatchDest(const std::filesystem::path& disk) const;

  // Launcher-layer paths under the launcher root, the others in the client
  // folder, placed by their clean form. Empty when the path has no allowed place.
  std::filesystem::path resolvePatchDest(std::string_view rel) const;
  bool shouldSkipVerify(std::string_view rel, std::int64_t local) const;

 private:
  // The version of the signed package index's entry whose hash is the package's.
  core::Result<std::int64_t> signedPackageVersion(const core::Context& ctx,
                                                  const std::filesystem::path& packagePath);
  // Where files land, computed once per run rather than once per file. Both
  // empty when the client folder is not absolute.
  struct Places {
    std::filesystem::path install;
    std::filesystem::path root;
  };
  Places places() const;
  // The host's release record, signed by a trusted key, not expired and not
  // older than the highest release accepted before for this client folder
  // (which it raises). Refusals are SignatureRejected errors.
  core::Result<Release> fetchRelease(const core::Context& ctx, const IndexTrust& trust);
  // processPatchChainVerify without the pause's report.
  core::Status patchChain(const core::Context& ctx, const std::string& localText,
                          const std::string& remoteText, const Manifest* manifest,
                          ProgressQueue* queue, bool verify);
  static std::filesystem::path placeOf(std::string_view rel, const Places& p);
  static bool allowedIn(const std::filesystem::path& disk, const Places& p);
  // shouldSkipVerify with the client version file read once.
  std::function<bool(std::string_view)> skipRule(std::int64_t local) const;
  // The end of a mode: a run that its context's pause stopped reports "PAUSED"
  // and ends without an error (its record stays for the next run); any other
  // end is returned as it is.
  core::Status endOfMode(const core::Context& ctx, core::Status st, ProgressQueue* queue) const;

  mutable std::mutex mu_;
  std::string baseURL_;                // guarded by mu_
  std::filesystem::path installPath_;  // guarded by mu_
  bool logsEnabled_ = false;           // guarded by mu_
  IndexTrust trust_;                   // guarded by mu_
  Downloader downloader_;
};

}  // namespace corvane::updater
