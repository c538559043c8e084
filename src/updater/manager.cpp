#include "updater/manager.h"

#include <fmt/format.h>

#include <ctime>

#include "core/text.h"
#include "core/timestamp.h"
#include "crypto/crypto.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "updater/update_state.h"
#include "updater/versions.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Manager::Manager(DownloadSettings settings) : downloader_(settings) {}

std::string Manager::baseURL() const {
  std::lock_guard lock(mu_);
  return baseURL_;
}

fs::path Manager::installPath() const {
  std::lock_guard lock(mu_);
  return installPath_;
}

void Manager::setInstallPath(fs::path path) {
  std::lock_guard lock(mu_);
  installPath_ = std::move(path);
}

bool Manager::logsEnabled() const {
  std::lock_guard lock(mu_);
  return logsEnabled_;
}

void Manager::applyRuntimeConfig(std::string_view url, bool logs) {
  const std::string normalised = NormalizeBaseURL(url);
  std::lock_guard lock(mu_);
  if (!normalised.empty()) baseURL_ = normalised;
  logsEnabled_ = logs;
}

void Manager::ensureBaseURL(const std::vector<std::string>& candidates) {
  std::lock_guard lock(mu_);
  if (!core::trimView(baseURL_).empty()) {
    baseURL_ = NormalizeBaseURL(baseURL_);
    return;
  }
  for (const auto& c : candidates) {
    if (std::string n = NormalizeBaseURL(c); !n.empty()) {
      baseURL_ = std::move(n);
      return;
    }
  }
}

void Manager::setIndexTrust(IndexTrust trust) {
  std::lock_guard lock(mu_);
  trust_ = std::move(trust);
}

IndexTrust Manager::indexTrust() const {
  std::lock_guard lock(mu_);
  return trust_;
}

namespace {

core::Error rejected(std::string message) {
  return core::Error(std::move(message), SignatureRejected);
}

}  // namespace

core::Result<Release> Manager::fetchRelease(const core::Context& ctx, const IndexTrust& trust) {
  const std::string name(kReleaseFile);
  const std::string url = baseURL() + name;
  auto body = downloader_.fetchBytesWithRetryTimeout(ctx, url, 45s);
  if (!body) {
    if (auto err = ctx.err()) return core::fail(*err);
    // A host that answers without a release record does not sign its releases:
    // nothing it serves can be told current.
    if (httpStatusOf(body.error()) == 404)
      return core::fail(rejected(name + ": ausente no servidor"));
    return std::unexpected(body.error());
  }
  auto sig = downloader_.fetchBytesWithRetryTimeout(ctx, url + ".sig", 45s);
  if (!sig) {
    if (auto err = ctx.err()) return core::fail(*err);
    trace(fmt::format("{}.sig: {}", name, sig.error().message()));
  }
  if (auto checked = trust.check(
          name, *body,
          sig ? std::optional<std::string_view>(*sig) : std::optional<std::string_view>());
      !checked) {
    return std::unexpected(checked.error());
  }
  auto release = decodeRelease(*body);
  if (!release) return core::fail(rejected(release.error().message()));
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  if (release->expiresAt && *release->expiresAt <= now) {
    return core::fail(rejected(fmt::format("{}: versão {} expirada em {} (agora {})", name,
                                           release->version, *release->expiresAt, now)));
  }
  const fs::path install = installPath();
  const std::int64_t accepted = readAcceptedRelease(install);
  if (release->version < accepted) {
    return core::fail(rejected(fmt::format("{}: rollback: versão {} abaixo da versão {} já aceita",
                                           name, release->version, accepted)));
  }
  if (auto st = raiseAcceptedRelease(install, release->version); !st)
    trace("accepted_release.json: " + st.error().message());
  return release;
}

core::Result<std::string> Manager::fetchIndex(const core::Context& ctx, std::string_view name,
                                              std::chrono::milliseconds timeout) {
  const IndexTrust trust = indexTrust();
  const std::string url = baseURL() + std::string(name);
  auto refused = [&](core::Error err) -> core::Result<std::string> {
    trace("assinatura recusada: " + err.message());
    return core::fail(std::move(err));
  };
  // A configured key that could not be read refuses before anything is fetched.
  if (trust.refusing()) return refused(trust.check(name, "", std::nullopt).error());
  if (!trust.configured()) return downloader_.fetchBytesWithRetryTimeout(ctx, url, timeout);

  // The index must be signed and be the one the current signed release lists.
  // A second try covers a host read while its publisher replaces the files
  // (a new index beside the old release record, or the other way round).
  std::optional<core::Error> last;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto release = fetchRelease(ctx, trust);
    if (!release) {
      if (!core::is(release.error(), SignatureRejected)) return std::unexpected(release.error());
      last = release.error();
      continue;
    }
    auto body = downloader_.fetchBytesWithRetryTimeout(ctx, url, timeout);
    if (!body) return body;
    auto sig = downloader_.fetchBytesWithRetryTimeout(ctx, url + ".sig", 45s);
    if (!sig) {
      if (auto err = ctx.err()) return core::fail(*err);  // a cancellation stays one
      trace(fmt::format("{}.sig: {}", name, sig.error().message()));
    }
    auto checked = trust.check(
        name, *body,
        sig ? std::optional<std::string_view>(*sig) : std::optional<std::string_view>());
    if (!checked) {
      last = checked.error();
      continue;
    }
    const auto listed = release->hashes.find(std::string(name));
    if (listed == release->hashes.end()) {
      last = rejected(fmt::format("{}: fora de release.json (versão {})", name, release->version));
      continue;
    }
    if (crypto::sha256Hex(*body) != listed->second) {
      last = rejected(
          fmt::format("{}: não confere com release.json (versão {})", name, release->version));
      continue;
    }
    return body;
  }
  return refused(*last);
}

core::Result<std::string> Manager::fetchRemoteVersion(const core::Context& ctx) {
  // The version file decides the target of a run (which packages are planned),
  // so with update keys it is signed like every other index: a host cannot pick
  // another target than the publisher did. (It could not install anything
  // unsigned either way; signing it also keeps a run from being steered into a
  // "no packages for this version" dead end by a forged number.)
  auto body = fetchIndex(ctx, "version.sw", 45s);
  if (!body) {
    logToFile("Erro FetchRemoteVersion: " + body.error().message());
    return core::fail(body.error());
  }
  std::string v = core::trim(*body);
  if (v.empty()) return core::fail("version.sw vazio");
  return v;
}

bool Manager::checkInterrupted() {
  const fs::path install = installPath();
  migrateUpdateState(install);
  auto found = readUpdateStateAny(install);
  return found && found->state.pendingCount > 0;
}

core::Status Manager::endOfMode(const core::Context& ctx, core::Status st,
                                ProgressQueue* queue) const {
  if (st || !pausedRun(ctx)) return st;
  emit(queue, progressEvent(kStatePaused, "", 0));
  return {};
}

void Manager::trace(std::string_view text) const {
  if (!logsEnabled()) return;
  // The install root: the parent of the client folder.
  const fs::path folder = installPath().lexically_normal().parent_path() / "corvane_data";
  if (!platform::createFolders(folder, 0755)) return;
  const std::string line =
      "[" + core::formatStamp(platform::localNow()) + "] " + std::string(text) + "\n";
  (void)platform::appendToFile(folder / "updater_trace.log", line, 0644);
}

void Manager::logToFile(std::string_view text) const {
  if (!logsEnabled()) return;
  trace(text);
  const fs::path install = installPath();
  if (!platform::createFolders(install, 0755)) return;
  const std::string line =
      "[" + core::formatStamp(platform::localNow()) + "] " + std::string(text) + "\n";
  (void)platform::appendToFile(install / "launcher_debug.log", line, 0644);
}

void Manager::emit(ProgressQueue* queue, ProgressEvent event) const {
  emitProgress(queue, std::move(event), [this](std::string_view line) { trace(line); });
}

}  // namespace corvane::updater
