// Verification: every file against the manifest by size and SHA-256, four at a
// time, then the repair of what is wrong.
#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "core/bounded_queue.h"
#include "core/task.h"
#include "updater/format.h"
#include "updater/manager.h"
#include "updater/parallel_check.h"
#include "updater/versions.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The number of parallel checkers verifyIntegrity starts; verifyAllFiles checks one file at a time
// instead.
constexpr int kWorkers = 4;

// A CHECKING event at `total` percent, with eta (empty by default) as its remaining time.
ProgressEvent checking(std::string filename, double total, std::string eta = "") {
  ProgressEvent e = progressEvent(kStateChecking, std::move(filename), total);
  e.remainingTime = std::move(eta);
  return e;
}

}  // namespace

// Hands the paths to `workers` tasks through a queue with room for every path (at least one). It
// returns the inconsistent paths in the order the checks finished, not the input order.
std::vector<std::string> checkInParallel(
    const core::Context& ctx, const std::vector<std::string>& paths, int workers,
    const std::function<CheckOutcome(const std::string&)>& check,
    const std::function<void(std::size_t processed)>& onChecked) {
  std::mutex mu;  // guards the two below; never held during a check or a report
  std::size_t processed = 0;
  std::vector<std::string> inconsistent;
  // The queue holds pointers into `paths`, which outlives every task.
  core::BoundedQueue<const std::string*> queue(std::max<std::size_t>(paths.size(), 1));
  {
    std::vector<core::Task> tasks;
    for (int w = 0; w < workers; ++w) {
      // Each worker captures the locals above by reference. The tasks end when the block closes,
      // before those locals do.
      tasks.emplace_back("verify-worker", [&] {
        while (auto rel = queue.pop()) {
          // After cancellation, workers keep popping without checking until the closed queue is
          // empty and pop returns nothing.
          if (ctx.done()) continue;  // drained unexamined: the caller reports the cancellation
          // Starts as Inconsistent, so a check that throws counts as inconsistent.
          CheckOutcome outcome = CheckOutcome::Inconsistent;
          try {
            outcome = check(**rel);
          } catch (...) {
            // Counted as inconsistent below: the repair fetches it again.
          }
          std::size_t c = 0;
          {
            std::lock_guard lock(mu);
            if (outcome == CheckOutcome::Inconsistent) inconsistent.push_back(**rel);
            // c is this path's place in completion order, 1 to paths.size(). Skipped paths take a
            // number too but report nothing, so onChecked can see gaps.
            c = ++processed;
          }
          if (outcome != CheckOutcome::Skipped && onChecked) onChecked(c);
        }
      });
    }
    // The paths are pushed after the workers start. close lets pop return empty once the queue is
    // drained.
    for (const auto& rel : paths) queue.push(&rel);
    queue.close();
  }  // the workers end here
  // Every task has ended by now, so the list is read without the lock.
  return inconsistent;
}

// Checks each manifest file of the installed version in parallel, then repairs what failed. If the
// patches index cannot be fetched, the files are downloaded one by one; otherwise the packages are
// reapplied.
core::Status Manager::verifyIntegrity(const core::Context& ctx, const std::string& localText,
                                      ProgressQueue* queue) {
  logToFile("--- INICIANDO VERIFY INTEGRITY ---");
  emitProgressWaiting(queue, checking("Baixando informações...", 0));
  const std::int64_t local = parseVersion(localText);
  auto manifest = fetchManifest(ctx, nullptr);
  if (!manifest) return std::unexpected(manifest.error());
  // With update keys, a repair puts the manifest's files in place: only the
  // manifest of the installed version may do that, or a check would move the
  // client to another version (an older one too) under the recorded one.
  if (indexTrust().configured() && manifest->version != local) {
    // With update keys configured, a manifest of another version ends the check with
    // NotInstalledVersion before any file is read.
    trace(fmt::format("verificação recusada: manifesto da versão {}, instalada {}",
                      manifest->version, local));
    return core::fail(core::Error(
        fmt::format("manifest.json da versão {}, instalada {}", manifest->version, local),
        NotInstalledVersion));
  }

  // total counts every manifest entry, skipped ones included, so the percent is c / total.
  const std::size_t total = manifest->files.size();
  const auto start = Clock::now();
  const Places where = places();
  // A path is skipped when skipRule says so or when placeOf gives it no place on disk.
  const auto skip = skipRule(local);
  std::vector<std::string> paths;
  paths.reserve(total);
  for (const auto& kv : manifest->files) paths.push_back(kv.first);

  std::mutex reportMu;  // the time of the last report; never held during a report
  // Starts at the clock's epoch, so the first finished check always reports.
  Clock::time_point lastReport{};
  const std::vector<std::string> inconsistent = checkInParallel(
      ctx, paths, kWorkers,
      [&](const std::string& rel) {
        const fs::path disk = placeOf(rel, where);
        if (skip(rel) || disk.empty()) return CheckOutcome::Skipped;
        return VerifyFileProgress(disk, manifest->files.at(rel), nullptr, ctx)
                   ? CheckOutcome::Consistent
                   : CheckOutcome::Inconsistent;
      },
      [&](std::size_t c) {
        {
          std::lock_guard lock(reportMu);
          const auto now = Clock::now();
          // Reports are thinned to one per progressInterval across all workers, except at c ==
          // total. With 1000 files, c = 500 shows 50%.
          if (now - lastReport <= downloader_.settings().progressInterval && c != total) return;
          lastReport = now;
        }
        emit(queue, checking("Verificando arquivos...",
                             static_cast<double>(c) / static_cast<double>(total) * 100,
                             formatETACount(static_cast<std::int64_t>(c),
                                            static_cast<std::int64_t>(total), start)));
      });
  // A cancellation during the checks returns its error before any repair, since the inconsistent
  // list is then incomplete.
  if (auto err = ctx.err()) return core::fail(*err);
  std::int64_t inconsistentBytes = 0;
  // Manifest sizes give the bytes to fetch: inconsistent files of 10 and 20 bytes give 30, passed
  // to downloadList.
  for (const auto& rel : inconsistent) inconsistentBytes += manifest->files.at(rel).size;

  const fs::path install = installPath();
  // Nothing is wrong: the patch temp folder is cleaned, and a COMPLETED event with "Cliente OK"
  // waits for room so that it arrives.
  if (inconsistent.empty()) {
    cleanPatchTempDir(install);
    ProgressEvent done{std::string(kStateCompleted), "", 0, 100, "", "", "Cliente OK"};
    emitProgressWaiting(queue, std::move(done));
    return {};
  }
  logToFile(fmt::format("Reparo necessário: {} arquivos", inconsistent.size()));
  emit(queue,
       checking(fmt::format("Reparando arquivos inconsistentes ({})...", inconsistent.size()), 96,
                "--:--:--"));

  // A failed patches index leads to the file-by-file repair, unless the failure is a cancellation
  // or a rejected signature.
  if (auto index = fetchPatchesIndex(ctx); !index) {
    if (auto err = ctx.err()) return core::fail(*err);  // not a host without packages
    // A rejected signature is returned as an error instead of falling back to the file-by-file
    // repair.
    if (core::is(index.error(), SignatureRejected)) return std::unexpected(index.error());
    logToFile("Reparo arquivo a arquivo (modo legado)");
    if (auto st = downloadList(ctx, inconsistent, *manifest, inconsistentBytes, 0, local, queue);
        !st) {
      return endOfMode(ctx, std::move(st), queue);
    }
    logToFile("Reparo finalizado com sucesso.");
    cleanPatchTempDir(install);
    emitProgressWaiting(
        queue, ProgressEvent{std::string(kStateCompleted), "", 0, 100, "", "", "Reparo Concluído"});
    return {};
  }
  logToFile("Reparo via pacotes (.vpak) — reaplicando pacotes do servidor");
  // A manifest version of 0 or less sends "1" as the target to the package chain.
  const std::string target = manifest->version > 0 ? std::to_string(manifest->version) : "1";
  return processPatchChainVerify(ctx, localText, target, &*manifest, queue, true);
}

// Checks each non-skipped manifest file that has a place on disk, one at a time, with progress
// between 88% and 95%. The inconsistent ones are then repaired with downloadList.
core::Status Manager::verifyAllFiles(const core::Context& ctx, const Manifest& manifest,
                                     std::int64_t local, ProgressQueue* queue) {
  const Places where = places();
  const auto skip = skipRule(local);
  std::vector<std::string> candidates;
  for (const auto& kv : manifest.files) {
    if (!skip(kv.first) && !placeOf(kv.first, where).empty()) candidates.push_back(kv.first);
  }
  const std::size_t n = candidates.size();
  const auto start = Clock::now();
  auto lastBatchReport = Clock::time_point{};
  std::vector<std::string> inconsistent;
  std::int64_t bytes = 0;
  // j runs from 1, so messages read 1/n to n/n. With n of 0 the loop does not run and the call
  // succeeds.
  for (std::size_t j = 1; j <= n; ++j) {
    const std::string& rel = candidates[j - 1];
    const FileEntry& entry = manifest.files.at(rel);
    bool first = true;
    auto lastHashReport = Clock::time_point{};
    // Called while a file is hashed: the first call reports at once, later ones at most every 400
    // ms. The percent uses j - 1, so file 3 of 10 shows 88 + 2/10 × 7 = 89.4.
    auto hashing = [&](std::int64_t) {
      const auto now = Clock::now();
      if (!first && now - lastHashReport < std::chrono::milliseconds(400)) return;
      first = false;
      lastHashReport = now;
      emit(queue, checking(fmt::format("Verificando: {} ({}/{})", lastPathElement(rel), j, n),
                           88 + static_cast<double>(j - 1) / static_cast<double>(n) * 7,
                           formatETACount(static_cast<std::int64_t>(j),
                                          static_cast<std::int64_t>(n), start)));
    };
    // Cancellation is checked before each file is opened.
    if (auto err = ctx.err()) return core::fail(*err);
    if (auto st = VerifyFileProgress(placeOf(rel, where), entry, hashing, ctx); !st) {
      // A cancelled hash ends the pass. Any other failure is traced and marks the file for repair,
      // adding its manifest size.
      if (core::is(st.error(), core::Cancelled)) return st;
      trace(rel + ": " + st.error().message());
      inconsistent.push_back(rel);
      bytes += entry.size;
    }
    const auto now = Clock::now();
    // A batch report goes out at the first and last file, at every 50th, and whenever more than a
    // second has passed. After file j the percent is 88 + j/n × 7, so n/n shows 95.
    if (j == 1 || j == n || j % 50 == 0 || now - lastBatchReport > std::chrono::seconds(1)) {
      lastBatchReport = now;
      emit(queue, checking(fmt::format("Verificando integridade ({}/{})...", j, n),
                           88 + static_cast<double>(j) / static_cast<double>(n) * 7,
                           formatETACount(static_cast<std::int64_t>(j),
                                          static_cast<std::int64_t>(n), start)));
    }
  }
  // All files match: success, with no COMPLETED event sent from here.
  if (inconsistent.empty()) return {};
  logToFile(fmt::format("Verificação pós-download: {} arquivos inconsistentes, reparando...",
                        inconsistent.size()));
  emit(queue,
       checking(fmt::format("Reparando arquivos inconsistentes ({})...", inconsistent.size()), 96,
                "--:--:--"));
  // The repair downloads only the inconsistent files, counting their summed manifest sizes.
  return downloadList(ctx, inconsistent, manifest, bytes, 0, local, queue);
}

}  // namespace corvane::updater
