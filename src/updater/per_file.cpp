// The per-file mode: compare the client with the manifest by size, download what
// differs with resume, check each download against the manifest, retry bad ones.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/path_text.h"
#include "core/task.h"
#include "core/text.h"
#include "platform/files.h"
#include "updater/format.h"
#include "updater/manager.h"
#include "updater/progress_meter.h"
#include "updater/update_state.h"
#include "updater/versions.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kIntegrityTries = 5;

std::int64_t sizeOr(const fs::path& p, std::int64_t fallback) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? fallback : static_cast<std::int64_t>(n);
}

}  // namespace

namespace {

// An absolute, lexically normal folder without a trailing separator.
fs::path normalFolder(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path() && n.parent_path() != n) n = n.parent_path();
  return n;
}

// Whether `path` is `base` or lies below it, element by element.
bool isWithin(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

}  // namespace

Manager::Places Manager::places() const {
  Places p;
  // Files land only below an absolute client folder: a relative one would mean
  // whatever the working folder of the moment is, so it places nothing.
  const fs::path install = installPath();
  if (!install.is_absolute()) return p;
  p.install = normalFolder(install);
  p.root = normalFolder(client::ClientLayout::ofClientRoot(p.install).launcherFolder());
  return p;
}

fs::path Manager::placeOf(std::string_view rel, const Places& p) {
  const auto clean = cleanRelativePath(rel);
  if (!clean || p.install.empty()) return {};
  const fs::path disk =
      ((IsLauncherLayerPath(*clean) ? p.root : p.install) / core::pathFromUtf8(*clean))
          .lexically_normal();
  return allowedIn(disk, p) ? disk : fs::path{};
}

bool Manager::allowedIn(const fs::path& disk, const Places& p) {
  if (p.install.empty() || !disk.is_absolute()) return false;
  const fs::path d = normalFolder(disk);
  if (isWithin(d, p.install)) return true;
  // Beside the client folder only the launcher's own layer: the launcher's
  // executable, its configuration and its data folder are never replaced.
  if (d == p.root || !isWithin(d, p.root)) return false;
  const fs::path rel = d.lexically_relative(p.root);
  return std::distance(rel.begin(), rel.end()) > 1 &&
         isLauncherLayerFolder(core::pathToUtf8(*rel.begin()));
}

fs::path Manager::resolvePatchDest(std::string_view rel) const { return placeOf(rel, places()); }

bool Manager::isAllowedPatchDest(const fs::path& disk) const { return allowedIn(disk, places()); }

std::function<bool(std::string_view)> Manager::skipRule(std::int64_t local) const {
  const bool completeClient =
      local > 0 &&
      ReadClientGameVersion(client::ClientLayout::ofClientRoot(installPath()).launcherFolder()) >=
          DefaultInitBaselineGameVersion();
  return [local, completeClient](std::string_view rel) {
    return ShouldIgnoreForVerify(rel, local) || (completeClient && !IsLauncherLayerPath(rel));
  };
}

bool Manager::shouldSkipVerify(std::string_view rel, std::int64_t local) const {
  return skipRule(local)(rel);
}

core::Result<Manifest> Manager::fetchManifest(const core::Context& ctx, ProgressQueue* queue) {
  const auto started = Clock::now();
  core::Result<std::string> body = core::fail("");
  {
    // While the fetch lasts, say every two seconds that it still does.
    core::Ticker ticker(ctx, downloader_.settings().manifestTick, [&] {
      const auto waited =
          std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
      emit(queue,
           progressEvent(kStateChecking, fmt::format("Baixando informações... ({}s)", waited), 1));
    });
    emit(queue, progressEvent(kStateChecking, "Baixando informações...", 0));
    body = fetchIndex(ctx, "manifest.json", std::chrono::seconds(300));
  }
  if (!body && core::is(body.error(), SignatureRejected)) return core::fail(body.error());
  if (!body) {
    logToFile("Erro download informações: " + body.error().message());
    // The player's text, with the cause kept (a cancellation stays one).
    return core::fail(core::Error("servidor offline ou informações indisponível", body.error()));
  }
  trace(fmt::format("manifest.json baixado: {} bytes", body->size()));
  emit(queue, progressEvent(kStateChecking, "Processando informações...", 3));
  auto manifest = decodeManifest(*body);
  if (!manifest) return core::fail(core::wrap("informações inválidas", manifest.error()));
  // A signed list authenticates a file only through its hash: with keys, a file
  // with bytes and no hash would land unchecked, so the list is refused.
  if (indexTrust().configured()) {
    for (const auto& [rel, entry] : manifest->files) {
      if (entry.hash.empty() && entry.size != 0) {
        trace("assinatura recusada: manifest.json sem hash para " + rel);
        return core::fail(core::Error("manifest.json: sem hash para " + rel, SignatureRejected));
      }
    }
  }
  return manifest;
}

core::Result<PatchesIndex> Manager::fetchPatchesIndex(const core::Context& ctx) {
  auto body = fetchIndex(ctx, "patches.json", std::chrono::seconds(45));
  if (!body) return std::unexpected(body.error());
  auto index = decodePatchesIndex(*body);
  if (!index || !indexTrust().configured()) return index;
  // As for the file list: a package is authenticated only by its hash.
  auto unhashed = [](const PatchEntry& e) { return e.hash.empty(); };
  if ((index->full && unhashed(*index->full)) || std::ranges::any_of(index->patches, unhashed)) {
    trace("assinatura recusada: patches.json com pacote sem hash");
    return core::fail(core::Error("patches.json: pacote sem hash", SignatureRejected));
  }
  return index;
}

core::Status Manager::processPerFile(const core::Context& ctx, const Manifest& manifest,
                                     const std::string& localText, const std::string& remoteText,
                                     ProgressQueue* queue) {
  const std::int64_t local = parseVersion(localText);
  const Places where = places();
  const auto skip = skipRule(local);
  std::vector<const std::pair<const std::string, FileEntry>*> candidates;
  for (const auto& kv : manifest.files) {
    // A manifest key without a place inside the client folder or the launcher's
    // layer is never written.
    if (!skip(kv.first) && !placeOf(kv.first, where).empty()) candidates.push_back(&kv);
  }
  std::vector<std::string> pending;
  std::int64_t total = 0;
  std::int64_t done = 0;
  const std::size_t n = candidates.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [rel, entry] = *candidates[i];
    const fs::path dest = placeOf(rel, where);
    if (fastNeedsDownload(dest, entry)) {
      pending.push_back(rel);
      done += std::max<std::int64_t>(0, sizeOr(core::withSuffix(dest, ".part"), 0));
    } else {
      done += entry.size;
    }
    total += entry.size;
    const std::size_t number = i + 1;
    if (number == 1 || number == n || number % 300 == 0) {
      emit(queue,
           progressEvent(kStateChecking, fmt::format("Comparando arquivos ({}/{})...", number, n),
                         static_cast<double>(number) / static_cast<double>(n) * 12));
    }
  }
  logToFile(fmt::format("Arquivos para baixar: {} / {}", pending.size(), n));

  const fs::path install = installPath();
  if (pending.empty()) {
    clearUpdateState(install);
    emit(queue, progressEvent(kStateCompleted, "", 100));
    return {};
  }
  writeUpdateState(install, remoteText, 0, static_cast<std::int64_t>(pending.size()));
  emit(queue,
       progressEvent(kStateChecking,
                     fmt::format("Iniciando download ({} arquivos)...", pending.size()), 12));
  // A pause ends it with the record kept: the next run resumes.
  if (auto st = downloadList(ctx, pending, manifest, total, done, local, queue); !st)
    return endOfMode(ctx, std::move(st), queue);
  clearUpdateState(install);
  cleanPatchTempDir(install);
  emit(queue, progressEvent(kStateCompleted, "", 100));
  return {};
}

core::Status Manager::downloadList(const core::Context& ctx, const std::vector<std::string>& paths,
                                   const Manifest& manifest, std::int64_t total,
                                   std::int64_t doneBefore, std::int64_t local,
                                   ProgressQueue* queue) {
  logToFile(fmt::format("Iniciando downloadList. Total: {} bytes, já OK: {}", total, doneBefore));
  ProgressMeter meter({.total = total,
                       .doneBefore = doneBefore,
                       .interval = downloader_.settings().progressInterval});
  std::int64_t completed = 0;
  std::map<std::string, int> failures;
  std::vector<std::string> missing;
  const std::size_t m = paths.size();
  const std::string base = baseURL();
  const Places where = places();
  const auto skip = skipRule(local);

  for (std::size_t i = 0; i < m;) {
    const std::string& rel = paths[i];
    if (skip(rel)) {
      ++i;
      continue;
    }
    if (auto err = ctx.err()) return core::fail(*err);
    const auto found = manifest.files.find(rel);
    const fs::path dest = found == manifest.files.end() ? fs::path{} : placeOf(rel, where);
    if (dest.empty()) {
      ++i;
      continue;
    }
    const FileEntry& entry = found->second;
    (void)platform::createFolders(dest.parent_path(), 0755);

    if (isEmptyEntry(entry)) {
      // Replaced like every other file: a link at the place is replaced, never
      // followed.
      if (auto st = platform::writeFileAtomic(dest, "", 0644); !st) {
        return core::fail(
            core::wrap(fmt::format("falha ao criar marcador vazio {}", rel), st.error()));
      }
      ++i;
      continue;
    }

    emit(queue, progressEvent(kStateDownloading,
                              fmt::format("Baixando {} ({}/{})...", lastPathElement(rel), i + 1, m),
                              total < 1 ? 0
                                        : static_cast<double>(doneBefore + completed) /
                                              static_cast<double>(total) * 100));
    const std::string url = encodeURL(base, rel);
    auto progress = [&](std::int64_t bytes) {
      if (auto r = meter.report(doneBefore + completed + bytes, bytes >= entry.size)) {
        emit(queue, r->event(kStateDownloading, lastPathElement(rel), r->percent,
                             ProgressMeter::share(bytes, entry.size)));
      }
    };
    // The file is checked against the manifest while still "<dest>.part": a
    // wrong file never takes the client file's name (with a signed manifest,
    // nothing unauthenticated does).
    auto accept = [&](const fs::path& part) {
      return VerifyFileProgress(part, entry, nullptr, ctx);
    };
    auto r = downloader_.downloadFileWithRetries(ctx, url, dest, progress, 3, entry.size, accept);
    if (!r && !core::is(r.error(), IntegrityMismatch)) {
      logToFile("Erro download: " + rel + " | " + r.error().message());
      if (httpStatusOf(r.error()) != 404) {
        return core::fail(core::wrap(fmt::format("falha ao baixar {}", rel), r.error()));
      }
      missing.push_back(rel);
      // Every file so far is missing: the host likely serves packages only.
      if (missing.size() >= 3 && missing.size() == i + 1 && fetchPatchesIndex(ctx)) {
        return core::fail(
            "arquivos individuais indisponíveis no CDN; use o reparo via pacote (.vpak)");
      }
      ++i;
      continue;
    }
    if (!r) {
      const int k = ++failures[rel];
      logToFile(fmt::format("Integridade inválida ({}/{}): {} | {} | url={}", k, kIntegrityTries,
                            rel, r.error().message(), url));
      // The refused bytes went with their .part; the file in place (an older
      // version, or none) stays as it was.
      std::error_code ec;
      fs::remove(core::withSuffix(dest, ".part"), ec);
      if (k >= kIntegrityTries) {
        return core::fail(
            fmt::format("falha ao validar {} após {} tentativas: {} (verifique se o arquivo no CDN "
                        "coincide com o manifest)",
                        rel, kIntegrityTries, r.error().message()));
      }
      if (!ctx.sleepFor(downloader_.settings().integrityRetryUnit * k))
        return core::fail(*ctx.err());
      continue;  // the same position again
    }
    failures.erase(rel);
    completed += entry.size;
    ++i;
  }
  if (!missing.empty()) {
    std::string first;
    for (std::size_t k = 0; k < missing.size() && k < 3; ++k) first += (k ? ", " : "") + missing[k];
    return core::fail(fmt::format("{} arquivo(s) não encontrados no servidor de updates: {}",
                                  missing.size(), first));
  }
  emitProgressWaiting(queue, progressEvent(kStateCompleted, "", 100));
  return {};
}

core::Status Manager::applyLauncherLayerFromManifest(const core::Context& ctx,
                                                     const Manifest* manifest, std::int64_t local,
                                                     ProgressQueue* queue) {
  if (manifest == nullptr || local <= 0 ||
      ReadClientGameVersion(client::ClientLayout::ofClientRoot(installPath()).launcherFolder()) <
          DefaultInitBaselineGameVersion()) {
    return {};
  }
  std::vector<std::string> candidates;
  std::int64_t total = 0;
  for (const auto& [rel, entry] : manifest->files) {
    if (IsLauncherLayerPath(rel) && !ShouldIgnoreForApply(rel, local, local) &&
        isAllowedPatchDest(resolvePatchDest(rel)) &&
        fastNeedsDownload(resolvePatchDest(rel), entry)) {
      candidates.push_back(rel);
      total += entry.size;
    }
  }
  if (candidates.empty()) return {};
  logToFile(fmt::format("sincronizando camada do launcher ({} arquivo(s))", candidates.size()));
  emit(queue, progressEvent(kStateChecking,
                            fmt::format("Aplicando configurações do launcher ({} arquivos)...",
                                        candidates.size()),
                            8));
  return downloadList(ctx, candidates, *manifest, total, 0, local, queue);
}

}  // namespace corvane::updater
