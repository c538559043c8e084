// The package mode (a chain of zip packages from the package index) and the
// entry point that chooses between it and the per-file mode.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "core/task.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "platform/files.h"
#include "updater/extract.h"
#include "updater/format.h"
#include "updater/manager.h"
#include "updater/progress_meter.h"
#include "updater/update_state.h"
#include "updater/versions.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A package's download and its extraction show a speed only once 50 ms have
// passed, and at most 99 % (the rest is the work after them).
ProgressMeter::Options packageMeter(std::int64_t total, std::int64_t doneBefore,
                                    const DownloadSettings& s) {
  // doneBefore lets the meter carry on from the bytes of earlier packages, so the percentage runs
  // over the whole chain rather than restarting with each package.
  return {.total = total,
          .doneBefore = doneBefore,
          .interval = s.progressInterval,
          .warmUp = 50ms,
          .maxPercent = 99};
}

}  // namespace

core::Status Manager::process(const core::Context& ctx, const std::string& localText,
                              const std::string& remoteText, const std::string& mode,
                              ProgressQueue* queue) {
  logToFile(fmt::format("--- INICIANDO PROCESS mode={} local={} remote={} ---", mode, localText,
                        remoteText));
  emitProgressWaiting(queue, progressEvent(kStateChecking, "Baixando informações...", 0));
  const fs::path install = installPath();
  (void)platform::createFolders(install, 0755);
  auto manifest = fetchManifest(ctx, queue);
  // A manifest that cannot be fetched or decoded stops the run before the package index is read or
  // any folder is made.
  if (!manifest) return std::unexpected(manifest.error());
  // The package index is read (and, with update keys, its signature checked)
  // before the first folder of the list is made: a refused host changes nothing
  // in the client folder.
  auto index = fetchPatchesIndex(ctx);
  if (!index) {
    // When the context has ended, the failed index reflects the end of the run and not a host
    // without packages, so falling back to the per-file mode here would be wrong.
    if (auto err = ctx.err()) return core::fail(*err);  // not a host without packages
    // A signature refusal stops the run. Any other failure is taken as a host without packages and
    // leads to the per-file mode below.
    if (core::is(index.error(), SignatureRejected)) return std::unexpected(index.error());
  }
  emit(queue, progressEvent(kStateChecking, "Preparando estrutura de pastas...", 2));
  // The folders of the list, each only where a file of the client could be.
  for (const auto& dir : manifest->dirs) {
    const auto clean = cleanRelativePath(dir);
    // A dir with no clean form yields an empty path, and the next line skips it.
    const fs::path folder =
        clean ? (install / core::pathFromUtf8(*clean)).lexically_normal() : fs::path{};
    if (clean && isAllowedPatchDest(folder)) (void)platform::createFolders(folder, 0755);
  }
  if (!index) {
    logToFile("patches.json indisponível — modo legado arquivo a arquivo");
    return processPerFile(ctx, *manifest, localText, remoteText, queue);
  }
  logToFile("Modo pacotes (.vpak) via patches.json");
  // patchChain fetches the package index again.
  return processPatchChainVerify(ctx, localText, remoteText, &*manifest, queue);
}

core::Result<std::string> Manager::manifestVersion(const core::Context& ctx) {
  // When the manifest cannot be had, cannot be decoded, or carries version 0 or below, the result
  // comes from version.sw instead.
  if (auto body = fetchIndex(ctx, "manifest.json", std::chrono::seconds(300))) {
    if (auto m = decodeManifest(*body); m && m->version > 0) return std::to_string(m->version);
  }
  return fetchRemoteVersion(ctx);
}

core::Result<std::int64_t> Manager::estimatePatchChainBytes(const core::Context& ctx,
                                                            std::int64_t from, std::int64_t to) {
  if (to <= 0) return core::fail("versão destino inválida");
  const fs::path root = client::ClientLayout::ofClientRoot(installPath()).launcherFolder();
  // The starting version is resolved the same way patchChain resolves it, and a negative `from` is
  // clamped to 0, so the estimate covers the packages such a run would plan.
  const std::int64_t start =
      ResolvePatchFromVersion(std::max<std::int64_t>(from, 0), ReadClientGameVersion(root),
                              DefaultInitBaselineGameVersion(), root);
  auto index = fetchPatchesIndex(ctx);
  if (!index) return std::unexpected(index.error());
  auto plan = PlanPatches(*index, start, to);
  if (!plan) return std::unexpected(plan.error());
  std::int64_t bytes = 0;
  // The sum of the sizes the index lists, regardless of any .part already on disk.
  for (const auto& p : *plan) bytes += p.size;
  return bytes;
}

core::Status Manager::downloadPatch(const core::Context& ctx, const PatchEntry& entry,
                                    const fs::path& packagePath, ProgressQueue* queue,
                                    std::int64_t appliedBytes, std::int64_t chainTotal) {
  // The index's file name is appended to the base address as it stands.
  const std::string url = baseURL() + entry.file;
  ProgressMeter meter(packageMeter(chainTotal, appliedBytes, downloader_.settings()));
  // Shared with the ticker, which repeats the last count while no new bytes arrive.
  std::atomic<std::int64_t> lastBytes{0};
  std::mutex reportMu;  // the download and its ticker both report
  auto report = [&](std::int64_t bytes) {
    std::lock_guard lock(reportMu);
    lastBytes = bytes;
    // The report is forced once the bytes reach the size the index gives.
    if (auto r = meter.report(appliedBytes + bytes, bytes >= entry.size)) {
      emit(queue, r->event(kStateDownloading, entry.file, r->percent,
                           ProgressMeter::share(bytes, entry.size)));
    }
  };
  {
    // A stalled transfer still shows its progress every second.
    core::Ticker ticker(ctx, downloader_.settings().packageTick, [&] {
      const std::int64_t b = lastBytes;
      // Only counts in mid-transfer are repeated; zero and the completed count are left to the
      // download's own reports.
      if (b > 0 && b < entry.size) report(b);
    });
    // Three attempts; -1 is passed as the expected size when the index gives none.
    auto r = downloader_.downloadFileWithRetries(ctx, url, packagePath, report, 3,
                                                 entry.size > 0 ? entry.size : -1);
    if (!r) return core::fail(core::wrap(fmt::format("falha ao baixar {}", entry.file), r.error()));
  }
  // The ticker's scope has closed by this point, so it no longer reports while the package is
  // hashed.
  if (!entry.hash.empty()) {
    auto digest = ComputeSHA256Progress(packagePath, nullptr, ctx);
    if (!digest) return std::unexpected(digest.error());
    if (*digest != entry.hash) {
      std::error_code ec;
      // A package whose hash does not match is deleted, so the next run downloads it again instead
      // of reusing it.
      fs::remove(packagePath, ec);
      return core::fail(fmt::format("hash incorreto em {}", entry.file));
    }
  }
  return {};
}

core::Status Manager::applyPatchZip(const core::Context& ctx, const fs::path& packagePath,
                                    const Manifest* /*manifest*/, ProgressQueue* queue,
                                    std::int64_t local, std::int64_t packageVersion) {
  logToFile("applyPatchZip: abrindo " + core::pathToUtf8(packagePath));
  emit(queue, progressEvent(kStateInstalling, "Preparando instalação...", 10));
  auto zip = archive::ZipReader::open(packagePath);
  if (!zip) return core::fail(core::wrap("abrir pacote", zip.error()));

  struct Job {
    const archive::ZipEntry* entry;
    std::string rel;
    std::int64_t size;
  };
  std::vector<Job> jobs;
  std::int64_t total = 0;
  // Backslashes become "/". Directories, ignored paths and paths with no allowed place are
  // dropped, and a negative size counts as 0.
  for (const auto& e : (*zip)->entries()) {
    std::string rel = e.name;
    for (char& c : rel) {
      if (c == '\\') c = '/';
    }
    if (e.isDirectory || ShouldIgnoreForApply(rel, local, packageVersion)) continue;
    if (resolvePatchDest(rel).empty()) continue;  // climbs out, or an absolute place
    jobs.push_back({&e, rel, std::max<std::int64_t>(0, e.size)});
    total += jobs.back().size;
  }
  ProgressMeter::Options pace = packageMeter(total, 0, downloader_.settings());
  // With three empty files, for example, the total becomes 3 and the meter counts files instead of
  // bytes.
  if (total <= 0) {  // only empty files: the pace counts files
    total = static_cast<std::int64_t>(jobs.size());
    pace.total = total;
    pace.inBytes = false;
  }
  logToFile(fmt::format("applyPatchZip: {} arquivos, {} bytes", jobs.size(), total));

  std::mutex mu;  // the extraction and its ticker both report
  std::string current = "preparando";
  std::int64_t extracted = 0;
  ProgressMeter meter(pace);
  auto report = [&](bool forced) {
    std::lock_guard lock(mu);
    const auto r = meter.report(extracted, forced || extracted >= total);
    if (!r) return;
    // Only the current file's name is shown; "arquivos" is shown before any file is named.
    std::string name = core::pathToUtf8(core::pathFromUtf8(current).filename());
    if (name.empty() || name == ".") name = "arquivos";
    emit(queue,
         r->event(kStateInstalling, fmt::format("Instalando: {} ({:.0f}%)", name, r->percent),
                  10 + 0.85 * r->percent, r->percent));
  };
  // Forced, so the page shows the start before the first file arrives.
  report(true);
  core::Ticker ticker(ctx, downloader_.settings().packageTick, [&] { report(false); });
  for (const auto& job : jobs) {
    // Partly applied when the run ends here: a later run applies it again from
    // its start.
    if (auto err = ctx.err()) return core::fail(*err);
    {
      std::lock_guard lock(mu);
      // Set under the mutex because the ticker's report reads it.
      current = job.rel;
    }
    logToFile("applyPatchZip: extraindo " + job.rel);
    report(true);
    const fs::path dest = resolvePatchDest(job.rel);
    // The parent folders of each destination are made just before its extraction.
    if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
    auto st = extractZipFile(
        ctx, **zip, *job.entry, dest,
        [&](std::int64_t n) {
          {
            std::lock_guard lock(mu);
            extracted += n;
          }
          report(false);
        },
        downloader_.settings());
    // Stops at the first file that fails; the files already extracted stay written.
    if (!st) return core::fail(formatExtractError(job.rel, st.error()));
  }
  report(true);
  logToFile("applyPatchZip: concluído");
  return {};
}

core::Status Manager::processPatchChainVerify(const core::Context& ctx,
                                              const std::string& localText,
                                              const std::string& remoteText,
                                              const Manifest* manifest, ProgressQueue* queue,
                                              bool verify) {
  // Paused, it is still interrupted: the record stays, and a package that was
  // being extracted is applied again from its start by the next run.
  return endOfMode(ctx, patchChain(ctx, localText, remoteText, manifest, queue, verify), queue);
}

core::Status Manager::patchChain(const core::Context& ctx, const std::string& localText,
                                 const std::string& remoteText, const Manifest* manifest,
                                 ProgressQueue* queue, bool verify) {
  auto index = fetchPatchesIndex(ctx);
  if (!index) return std::unexpected(index.error());
  std::int64_t from = parseVersion(localText);
  std::int64_t to = parseVersion(remoteText);
  // When the remote text parses as 0, the manifest's version is the target.
  if (to == 0 && manifest != nullptr) to = manifest->version;

  const fs::path install = installPath();
  const fs::path root = client::ClientLayout::ofClientRoot(install).launcherFolder();
  const std::int64_t clientVersion = ReadClientGameVersion(root);
  const std::int64_t baseline = DefaultInitBaselineGameVersion();
  // When the version on disk is ahead of the updater's local text, `from` is raised to `start`
  // below, so the packages for versions already installed are not fetched.
  const std::int64_t start = ResolvePatchFromVersion(from, clientVersion, baseline, root);
  if (from < start) {
    if (GameClientInstalled(root)) {
      logToFile(fmt::format(
          "cliente já instalado — versão local do updater ajustada {} → {} (sem pacote completo)",
          from, start));
    } else {
      logToFile(
          fmt::format("cliente CW v{} >= baseline {} — versão local do updater ajustada {} → {} "
                      "(sem pacote completo)",
                      clientVersion, baseline, from, start));
    }
    from = start;
  }

  if (from < to) {
    auto plan = PlanPatches(*index, from, to);
    if (!plan) return std::unexpected(plan.error());
    // A range that needs packages but has none listed is an error, not a completed run.
    if (plan->empty())
      return core::fail(fmt::format("nenhum pacote disponível para versão {} → {}", from, to));
    std::int64_t chainTotal = 0;
    for (const auto& p : *plan) chainTotal += p.size;
    // The record is written before the first download, so a chain that stops midway is found
    // unfinished by the next run.
    writeUpdateState(install, remoteText, 0, static_cast<std::int64_t>(plan->size()));
    emit(queue,
         progressEvent(kStateChecking, fmt::format("Baixando {} pacote(s)...", plan->size()), 5));
    std::int64_t applied = 0;
    const std::size_t n = plan->size();
    for (std::size_t i = 0; i < n; ++i) {
      const PatchEntry& entry = (*plan)[i];
      // Checked between packages; a package already applied stays applied.
      if (auto err = ctx.err()) return core::fail(*err);
      // Only the name of the index's file is used on disk: the index must not
      // choose a place outside the temporary folder.
      const fs::path name = core::pathFromUtf8(entry.file).filename();
      // A name that reduces to nothing, "." or ".." would not name a file inside the temporary
      // folder.
      if (name.empty() || name == "." || name == "..")
        return core::fail(fmt::format("nome de pacote inválido: {}", entry.file));
      const fs::path packagePath = patchTempDir(install) / name;
      std::error_code ec;
      fs::remove(packagePath, ec);  // a finished file from before; its .part stays for a resume
      emit(queue, progressEvent(kStateDownloading,
                                fmt::format("Baixando {} ({}/{})...", entry.file, i + 1, n), 8));
      if (auto st = downloadPatch(ctx, entry, packagePath, queue, applied, chainTotal); !st)
        return st;
      emit(queue, progressEvent(kStateInstalling, "Instalando atualização...", 10));
      // The chain's starting version is passed as `local` for every package, so the server-list
      // rule looks at what was installed before the chain; each package's version comes from its
      // file name.
      if (auto st = applyPatchZip(ctx, packagePath, manifest, queue, from,
                                  parseVersion(patchVersionFromName(entry.file)));
          !st) {
        return st;
      }
      fs::remove(packagePath, ec);
      // The short pause between packages ends early when the context ends, and the run then fails
      // with the context's error.
      if (!ctx.sleepFor(std::chrono::milliseconds(100))) return core::fail(*ctx.err());
      // Keeps the count of applied bytes, which becomes doneBefore for the next package's meter.
      applied += entry.size;
    }
    if (verify && manifest != nullptr) {
      if (auto st = verifyAllFiles(ctx, *manifest, from, queue); !st) return st;
    }
    // The record is cleared and the temporary folder emptied only after every package, and the
    // verification when asked, has succeeded.
    clearUpdateState(install);
    cleanPatchTempDir(install);
  } else {
    if (manifest != nullptr) {
      // With no package to apply, the launcher-layer files are still brought up to the manifest.
      if (auto st = applyLauncherLayerFromManifest(ctx, manifest, from, queue); !st) return st;
    }
    // With verify, the check's result is returned here, before the record is cleared and before
    // the completed report below.
    if (verify && manifest != nullptr) return verifyAllFiles(ctx, *manifest, from, queue);
    clearUpdateState(install);
  }
  emit(queue, progressEvent(kStateCompleted, "", 100));
  return {};
}

core::Result<std::int64_t> Manager::signedPackageVersion(const core::Context& ctx,
                                                         const fs::path& packagePath) {
  // Each refusal is traced and returned as a ManualPackageUnsigned error that carries the
  // package's file name.
  auto refuse = [&](const std::string& why) -> core::Result<std::int64_t> {
    trace("pacote manual recusado: " + why);
    return core::fail(
        core::Error(core::pathToUtf8(packagePath.filename()) + ": " + why, ManualPackageUnsigned));
  };
  // The package is hashed before the index is fetched; a file that cannot be read is refused.
  auto hash = crypto::sha256FileHex(packagePath);
  if (!hash) return refuse(hash.error().message());
  auto index = fetchPatchesIndex(ctx);
  if (!index) {
    // The end of a run is passed on as its own error, not as a refusal of the package.
    if (auto err = ctx.err()) return core::fail(*err);
    return refuse("patches.json: " + index.error().message());
  }
  // The index's hash is lower-cased before it is compared with the package's hex digest.
  auto same = [&](const PatchEntry& e) { return core::toLower(e.hash) == *hash; };
  // The full package is matched first, then the listed patches in their order.
  if (index->full && same(*index->full)) return index->full->version;
  for (const auto& p : index->patches)
    if (same(p)) return p.version;
  return refuse("ausente do patches.json assinado (sha256 " + *hash + ")");
}

core::Result<std::string> Manager::installManual(const core::Context& ctx,
                                                 const fs::path& packagePath,
                                                 const std::string& localText) {
  // The version comes from the file name unless update keys are configured, in which case the
  // signed index's version replaces it.
  std::string version = patchVersionFromName(core::pathToUtf8(packagePath.filename()));
  if (indexTrust().configured()) {
    auto listed = signedPackageVersion(ctx, packagePath);
    if (!listed) return std::unexpected(listed.error());
    version = std::to_string(*listed);
  }
  // No manifest and no queue are passed, so the installation sends no progress events; the local
  // version taken from localText drives the server-list rule.
  if (auto st = applyPatchZip(ctx, packagePath, nullptr, nullptr, parseVersion(localText),
                              parseVersion(version));
      !st) {
    return std::unexpected(st.error());
  }
  return version;
}

}  // namespace corvane::updater
