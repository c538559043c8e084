/*
 * Brings the running launcher up to the panel's build. bringUpToDate compares the stored version
 * with the remote one and the executable's SHA-256 with the panel's hash; an older version or a
 * differing hash leads to install. download streams the new build into a ".new" file beside the
 * executable and hashes it as it writes, verify compares that hash with the panel's (with one
 * fresh download on a mismatch), and startSwap hands the staged file, its hash and an ".old" name
 * to a platform swap script. install then stores the version and quits. recoverFromRejectedKey
 * refreshes the public launcher metadata and reinstalls, at most twice per object.
 */
#include "launcher/selfupdate/self_update.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "core/path_text.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "launcher/logs/logs.h"
#include "launcher/selfupdate/versions.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "platform/update_script.h"

namespace corvane::selfupdate {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A download under 512 KiB (524288 bytes) is rejected as an invalid file, even if the HTTP status
// was 200.
constexpr std::int64_t kMinimumLauncherBytes = 512 * 1024;
constexpr auto kDownloadLimit = 300s;
// Progress is reported for the first chunk, then at most once every 150 ms.
constexpr auto kProgressEvery = 150ms;
constexpr int kRecoveryAttempts = 2;
// The new build's name while it waits beside the executable for the swap.
constexpr const char* kStagedSuffix = ".new";

// Wall-clock nanoseconds, used as a cache-bust value so that each download URL differs.
std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Trimmed and lower-cased so that it compares with lower-cased hex digests; an empty result means
// the panel gave no hash.
std::string expectedHashOf(const panelconfig::RemoteLauncherConfig& c) {
  return core::toLower(core::trim(c.launcherSha256));
}

}  // namespace

SelfUpdate::SelfUpdate(SelfUpdateDeps deps) : deps_(std::move(deps)) {}

std::string SelfUpdate::localVersion() {
  deps_.store.loadWithLegacy();
  return launcherLocalVersion(deps_.store.data().launcherVersion);
}

// The stored version, and the one every panel request states from now on.
void SelfUpdate::persistVersion(const std::string& version) {
  // A blank version is ignored, so neither the store nor the panel client is given an empty one.
  if (core::trim(version).empty()) return;
  (void)deps_.store.setLauncherVersion(version);
  deps_.panel.setLauncherVersion(launcherLocalVersion(version));
}

bool SelfUpdate::binaryMatchesPanel() const {
  const std::string expected = expectedHashOf(deps_.remote.snapshot());
  // Anything that cannot be checked (no panel hash, no executable path, an unreadable file) counts
  // as a match, so only a hash known to differ forces an install.
  if (expected.empty()) return true;
  auto exe = platform::executablePath();
  if (!exe) return true;
  auto hash = crypto::sha256FileHex(*exe);
  if (!hash) return true;
  return core::toLower(*hash) == expected;
}

core::Status SelfUpdate::bringUpToDate(const core::Context& ctx) {
  const std::string local = localVersion();
  const std::string remote = core::trim(deps_.remote.snapshot().launcherVersion);
  deps_.log(fmt::format("versão local={} remota={}", local, remote));
  // Without a remote version nothing is done, even when the hashes differ.
  if (remote.empty()) return {};
  const int cmp = compareVersionStrings(local, remote);
  const bool matches = binaryMatchesPanel();
  // A comparison of 0 or more is treated as not behind, so an install happens only when the local
  // version is older or the binary differs.
  if (cmp >= 0 && matches) {
    persistVersion(remote);  // follows the panel, also downwards
    return {};
  }
  if (cmp >= 0)
    deps_.log("versão registrada=" + local +
              " mas executável não confere com SHA-256 do servidor — forçando atualização");
  return install(ctx);
}

core::Status SelfUpdate::install(const core::Context& ctx) {
  deps_.progress(Stage::Found, 0);
  const std::string address = core::trim(deps_.remote.snapshot().launcherDownloadURL);
  if (address.empty()) return core::fail(core::Error(DownloadMissing));
  auto file = download(ctx, address);
  if (!file) return core::fail(core::wrap("download launcher " + address, file.error()));
  std::error_code ec;
  // After a failed check the staged file is deleted and downloaded again; the new URL has a new
  // timestamp and new random bytes, so a cache sees a different address. A second failure returns
  // that error.
  if (auto verified = verify(*file); !verified) {
    fs::remove(file->staged, ec);
    logs::writeAuthLog("download falhou verificação — retentando com novo cache-bust");
    file = download(ctx, address);
    if (!file) return core::fail(core::wrap("download launcher (retry) " + address, file.error()));
    if (auto again = verify(*file); !again) {
      fs::remove(file->staged, ec);
      return again;
    }
  }
  deps_.progress(Stage::Restarting, 0);
  (void)ctx.sleepFor(600ms);
  // If the script cannot start, the staged file is removed and the version is not stored, so the
  // next check tries again.
  if (auto started = startSwap(*file); !started) {
    fs::remove(file->staged, ec);
    return started;
  }
  const std::string version = core::trim(deps_.remote.snapshot().launcherVersion);
  if (!version.empty()) {
    persistVersion(version);
    deps_.log("versão persistida em updater.dat: " + version);
  }
  // The swap script waits for this process to end: the launcher closes the
  // orderly way and the new build starts in its place.
  restarting_ = true;
  deps_.quit();
  return {};
}

core::Result<LauncherDownload> SelfUpdate::download(const core::Context& ctx,
                                                    const std::string& address) {
  const core::Context dctx = ctx.withTimeout(kDownloadLimit);
  const auto snap = deps_.remote.snapshot();
  std::string random;
  // If random bytes cannot be had, random stays empty and only the timestamp changes the URL.
  if (auto bytes = crypto::randomBytes(8)) random = crypto::toHex(*bytes);
  const std::string url = forceCacheBustLauncherURL(address, snap.launcherVersion,
                                                    snap.launcherSha256, nowNanos(), random);
  logs::writeAuthLog("download launcher url=" + url + " expected_sha=" + expectedHashOf(snap));

  // Staged beside the executable, so that the swap only renames it. A file or
  // link left at that name is removed (never followed) and the file created
  // anew: the bytes in it are the ones hashed below, and only those.
  auto exe = platform::executablePath();
  if (!exe) return core::fail(exe.error());
  const fs::path file = core::withSuffix(*exe, kStagedSuffix);
  std::error_code ec;
  fs::remove(file, ec);
  auto writer = platform::FileWriter::open(file, platform::FileWriter::Open::CreateNew, 0755);
  if (!writer) return core::fail(writer.error());
  crypto::Sha256 sha;
  // Every failure after the file is opened closes the writer and deletes the partial file, so no
  // half build is left at the staged name.
  auto discard = [&](core::Error err) -> core::Result<LauncherDownload> {
    (void)writer->close();
    fs::remove(file, ec);
    return core::fail(std::move(err));
  };

  net::Request req;
  req.url = url;
  req.headers.set("Accept-Encoding", "identity");
  req.headers.set("User-Agent", "CW-Launcher-Updater/1.0");
  req.headers.set("Cache-Control", "no-cache, no-store, must-revalidate");
  req.headers.set("Pragma", "no-cache");
  std::int64_t received = 0;
  std::optional<core::Error> failure;
  auto lastReport = Clock::time_point{};
  bool reported = false;
  net::StreamResult result;
  net::StreamHandlers handlers;
  // Only status 200 lets the body through.
  handlers.onStatus = [](long status) { return status == 200; };
  // Each chunk is written before it is hashed; a failed write records its error and returns false
  // to stop the transfer.
  handlers.onData = [&](std::string_view chunk) {
    if (auto st = writer->write(chunk); !st) {
      failure = st.error();
      return false;
    }
    sha.update(chunk);
    received += static_cast<std::int64_t>(chunk.size());
    const auto now = Clock::now();
    // Progress needs a known length: 3 MB received of 12 MB reports 0.25.
    if (result.contentLength > 0 && (!reported || now - lastReport >= kProgressEvery)) {
      deps_.progress(Stage::Downloading,
                     static_cast<double>(received) / static_cast<double>(result.contentLength));
      lastReport = now;
      reported = true;
    }
    return true;
  };
  const core::Status got = downloads_.get(dctx, req, handlers, result);
  // The checks run in this order, so a write error or a timeout is reported rather than the
  // transport error it caused.
  if (failure) return discard(*failure);
  if (auto err = dctx.err()) return discard(*err);
  if (result.status != 0 && result.status != 200)
    return discard(core::Error(fmt::format("HTTP {} ao baixar launcher", result.status),
                               net::HttpStatus, result.status));
  if (!got) return discard(got.error());
  // An executable's mode whatever the umask, on the file written (not the name).
  if (auto st = writer->setMode(0755); !st) return discard(st.error());
  if (auto st = writer->sync(); !st) return discard(st.error());
  // The writer has already been closed at this point, so the file is only removed instead of going
  // through discard.
  if (auto st = writer->close(); !st) {
    fs::remove(file, ec);
    return core::fail(st.error());
  }
  if (received < kMinimumLauncherBytes) {
    fs::remove(file, ec);
    return core::fail(fmt::format("arquivo baixado inválido ({} bytes)", received));
  }
  deps_.progress(Stage::Downloading, 1);
  // The hash of the streamed bytes goes with the path: verify compares it, and startSwap gives it
  // to the script.
  return LauncherDownload{file, crypto::toHex(sha.finish())};
}

core::Status SelfUpdate::verify(const LauncherDownload& download) const {
  const std::string expected = expectedHashOf(deps_.remote.snapshot());
  // Unlike binaryMatchesPanel, a missing panel hash is a failure here.
  if (expected.empty()) return core::fail(core::Error(HashMissing));
  // The hash of the bytes this launcher wrote, taken as it wrote them: what is
  // at the file's name by now is the swap script's to check again.
  const std::string got = core::toLower(download.sha256);
  if (got == expected) {
    logs::writeAuthLog("download hash ok sha256=" + got.substr(0, 16) + "…");
    return {};
  }
  deps_.log(fmt::format("launcher hash mismatch: got={} expected={}", got, expected));
  logs::writeAuthLog(fmt::format(
      "download hash mismatch got={} expected={} (CDN pode estar servindo arquivo antigo — "
      "atualize LAUNCHER_SHA256 no admin)",
      got, expected));
  return core::fail(core::Error(HashMismatch));
}

core::Status SelfUpdate::startSwap(const LauncherDownload& download) const {
  auto exe = platform::executablePath();
  if (!exe) return core::fail(exe.error());
  const fs::path old = core::withSuffix(*exe, ".old");
  if (auto st = platform::startExecutableSwap(*exe, download.staged, download.sha256, old,
                                              deps_.workFolder());
      !st)
    return core::fail(core::wrap("falha ao iniciar script de atualização", st.error()));
  return {};
}

// --- a rejected client key ----------------------------------------------------------------------

core::Status SelfUpdate::recoverFromRejectedKey(const core::Context& ctx) {
  // Counted with one exchange so that a retry racing the pipeline's own
  // recovery cannot take a third attempt.
  int used = recoveryAttempts_.load();
  // compare_exchange_weak reloads used when it fails (spuriously or because another caller won),
  // so the limit is checked again; with a limit of 2, a third caller sees 2 and fails.
  do {
    if (used >= kRecoveryAttempts) return core::fail(core::Error(RecoveryExhausted));
  } while (!recoveryAttempts_.compare_exchange_weak(used, used + 1));
  const int attempt = used + 1;
  logs::writeAuthLog(fmt::format(
      "recuperação auth (tentativa {}): buscando metadados públicos do launcher", attempt));
  auto pub = deps_.remote.fetchLauncherPublicConfig(ctx);
  if (!pub) return core::fail(pub.error());
  // Applying the public config updates the snapshot that is read below and again by install.
  deps_.remote.applyPublicLauncherConfig(*pub);
  const std::string local = panel::clientKeyFingerprint(deps_.panel.config().clientKey());
  const std::string remote = core::trim(pub->clientKeyFingerprint);
  // A fingerprint mismatch is only logged; the install runs either way.
  if (!remote.empty() && remote != local) {
    logs::writeAuthLog(fmt::format("chave local ({}) ≠ servidor ({}) — forçando download sem cache",
                                   local, remote));
  } else if (!remote.empty()) {
    logs::writeAuthLog(fmt::format("chave local={} servidor={}", local, remote));
  }
  const auto snap = deps_.remote.snapshot();
  // The URL and the hash are checked before the KeyRecovery stage is reported, so a recovery that
  // cannot validate a download shows no progress.
  if (core::trim(snap.launcherDownloadURL).empty()) return core::fail(core::Error(DownloadMissing));
  const std::string expected = expectedHashOf(snap);
  if (expected.empty()) {
    logs::writeAuthLog(
        "recuperação auth: LAUNCHER_SHA256 não configurado no servidor — impossível validar "
        "download");
    return core::fail(core::Error(HashMissing));
  }
  logs::writeAuthLog("recuperação auth: baixando launcher (expected_sha=" + expected.substr(0, 16) +
                     "… key local=" + local + ")");
  deps_.progress(Stage::KeyRecovery, 0);
  return install(ctx);
}

}  // namespace corvane::selfupdate
