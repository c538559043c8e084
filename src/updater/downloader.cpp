#include "updater/downloader.h"

#include <fmt/format.h>

#include <optional>
#include <thread>

#include "core/path_text.h"
#include "core/text.h"
#include "net/http.h"
#include "platform/files.h"
#include "updater/format.h"

namespace corvane::updater {
namespace fs = std::filesystem;

namespace {

net::Request updaterRequest(const std::string& url) {
  net::Request r;
  r.url = url;
  r.headers.set("Accept-Encoding", "identity");
  r.headers.set("User-Agent", std::string(kUpdaterUserAgent));
  return r;
}

// "<prefix><status>", carrying the status for callers that decide on it.
core::Error serverStatusError(std::string_view prefix, long status) {
  return core::Error(std::string(prefix) + std::to_string(status), ServerStatus, status);
}

std::int64_t sizeOf(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

}  // namespace

bool isRetryableDownloadErr(const core::Error& err) { return core::is(err, net::TransportError); }

long httpStatusOf(const core::Error& err) {
  const core::Error* found = core::find(err, ServerStatus);
  return found != nullptr ? found->code() : 0;
}

Downloader::Downloader(DownloadSettings settings)
    : settings_(settings), transport_(settings.stream) {}

core::Result<std::string> Downloader::fetchBytesWithRetryTimeout(
    const core::Context& ctx, const std::string& url, std::chrono::milliseconds timeout) const {
  // An address no request can be built from (no host set yet) fails at once:
  // another attempt would not mend it.
  const std::string scheme = core::toLower(std::string_view(url).substr(0, 8));
  if (!scheme.starts_with("http://") && !scheme.starts_with("https://")) {
    return core::fail("endereço inválido: " + url);
  }
  // A transport of its own for each fetch; its attempts share connections.
  net::ClientOptions o;
  o.timeout = timeout;
  o.connectTimeout = settings_.stream.connectTimeout;
  o.tlsHandshakeTimeout = settings_.smallTLSHandshake;
  o.acceptEncoding = "identity";
  const net::HttpClient client(o);
  std::optional<core::Error> last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1 &&
        !ctx.sleepFor(attempt == 2 ? settings_.smallRetryFirst : settings_.smallRetrySecond)) {
      return core::fail(*ctx.err());
    }
    const net::Request req = updaterRequest(cacheBustURL(url));
    auto res = client.send(ctx, req);
    if (!res) {
      if (ctx.done()) return core::fail(res.error());
      last = res.error();
      continue;
    }
    if (res->status == 200) return std::move(res->body);
    last = serverStatusError("status code ", res->status);
  }
  return core::fail(last.value_or(core::Error("falha desconhecida")));
}

core::Result<DownloadOutcome> Downloader::downloadFileWithCallbackAttempt(
    const core::Context& ctx, const std::string& url, const fs::path& dest,
    const ProgressCallback& progress, std::int64_t expectedSize, const PartCheck& accept) const {
  const fs::path part = core::withSuffix(dest, ".part");
  std::int64_t offset = std::max<std::int64_t>(0, sizeOf(part));

  net::Request req = updaterRequest(url);
  if (offset > 0) req.headers.set("Range", fmt::format("bytes={}-", offset));

  std::optional<platform::FileWriter> out;
  std::int64_t written = 0;
  std::optional<core::Error> failure;  // decided in a handler, returned after the transfer
  bool partWasComplete = false;
  bool oversized = false;
  net::StreamHandlers handlers;
  handlers.onStatus = [&](long status) {
    // Nothing left to send: a run killed between the last byte and the rename
    // left the whole file in the .part. Its size says so; the caller's check of
    // its content decides the rest.
    if (status == 416 && offset > 0 && offset == expectedSize) {
      partWasComplete = true;
      return false;
    }
    if (offset > 0 && status != 206) {  // the whole file comes (or the range was refused)
      std::error_code ec;
      fs::remove(part, ec);
      offset = 0;
    }
    if (status >= 400) {
      failure = serverStatusError("erro servidor status: ", status);
      return false;
    }
    auto opened =
        platform::FileWriter::open(part, offset == 0 ? platform::FileWriter::Open::Truncate
                                                     : platform::FileWriter::Open::Append);
    if (!opened) {
      failure = core::wrap("erro disco", opened.error());
      return false;
    }
    out = std::move(*opened);
    return true;
  };
  handlers.onData = [&](std::string_view chunk) {
    // A host that sends more than the index states is not sending that file:
    // stop at once rather than fill the disk with whatever it streams.
    if (expectedSize >= 0 &&
        offset + written + static_cast<std::int64_t>(chunk.size()) > expectedSize) {
      failure =
          core::Error(fmt::format("o servidor enviou mais que os {} bytes esperados", expectedSize),
                      IntegrityMismatch);
      oversized = true;
      return false;
    }
    if (auto st = out->write(chunk); !st) {
      failure = st.error();
      return false;
    }
    written += static_cast<std::int64_t>(chunk.size());
    if (progress) progress(offset + written);
    return true;
  };

  net::StreamResult result;
  const core::Status st = transport_.get(ctx, req, handlers, result);
  if (out) {
    // The tail of the file may only reach the disk here: a failure to close is a
    // failure to write, never a complete file.
    if (auto closed = out->close(); !closed && !failure) failure = closed.error();
  }
  if (oversized) {  // nothing of it is worth resuming
    std::error_code ec;
    fs::remove(part, ec);
  }
  if (failure) return core::fail(*failure);
  if (!st) {
    if (ctx.done()) return core::fail(st.error());  // the .part stays for a resume
    if (!result.gotHeaders) return core::fail(core::wrap("erro conexão", st.error()));
    return core::fail(st.error());  // the body broke: the .part stays for a resume
  }
  if (!partWasComplete) {
    if (!out && result.status == 0) return core::fail("erro conexão: resposta vazia");
    if (result.status < 200)
      return core::fail(serverStatusError("erro servidor status: ", result.status));
  }

  // The caller's check sees the whole file before its name does: bytes it
  // refuses never take the destination's place, not even for a moment.
  if (accept) {
    if (auto checked = accept(part); !checked) {
      if (core::is(checked.error(), core::Cancelled)) return core::fail(checked.error());
      std::error_code ec;
      fs::remove(part, ec);
      return core::fail(core::Error(checked.error().message(), IntegrityMismatch));
    }
  }

  // Put the file in place; anti-virus scanners and running programs hold files
  // briefly, so try again a few times.
  core::Status moved;
  for (int tryNo = 1; tryNo <= settings_.renameTries; ++tryNo) {
    std::error_code ec;
    fs::remove(dest, ec);  // whatever holds the place (an emptied folder too) goes first
    moved = platform::replaceFile(part, dest);
    if (moved) return DownloadOutcome{offset + written};
    if (tryNo < settings_.renameTries && !ctx.sleepFor(settings_.renameWait))
      return core::fail(*ctx.err());
  }
  return core::fail(core::wrap("erro ao finalizar arquivo (rename)", moved.error()));
}

core::Result<DownloadOutcome> Downloader::downloadFileWithRetries(
    const core::Context& ctx, const std::string& url, const fs::path& dest,
    const ProgressCallback& progress, int attempts, std::int64_t expectedSize,
    const PartCheck& accept) const {
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1 && !ctx.sleepFor(settings_.retryUnit * attempt)) return core::fail(*ctx.err());
    auto r = downloadFileWithCallbackAttempt(ctx, url, dest, progress, expectedSize, accept);
    if (r || !isRetryableDownloadErr(r.error()) || attempt >= attempts) return r;
  }
}

}  // namespace corvane::updater
