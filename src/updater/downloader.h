#pragma once
// Every transfer of the updater: the small-file fetch (whole file in memory,
// cache-busted, three attempts) and the file download (through "<dest>.part",
// resumed with a range request, retried on transient failures, stopped between
// reads when the context ends (the .part stays for a resume), renamed into
// place only when complete).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "net/stream.h"

namespace corvane::updater {

inline constexpr std::string_view kUpdaterUserAgent = "CW-Launcher-Updater/1.0";

// The time limits and waits; tests shorten them, production uses these values.
struct DownloadSettings {
  net::StreamOptions stream;  // dial 30 s, TLS 15 s, headers 45 s, 45 s per read, 32 KiB
  std::chrono::milliseconds smallTLSHandshake{15000};
  std::chrono::milliseconds retryUnit{1000};  // download attempt n waits n units (2 s, 3 s)
  std::chrono::milliseconds smallRetryFirst{2000};
  std::chrono::milliseconds smallRetrySecond{4000};
  std::chrono::milliseconds renameWait{200};
  int renameTries = 10;
  std::chrono::milliseconds integrityRetryUnit{500};  // k-th bad download waits k units
  std::chrono::milliseconds progressInterval{200};    // download progress at most this often
  std::chrono::milliseconds manifestTick{2000};       // "still fetching" reports
  std::chrono::milliseconds packageTick{1000};  // re-reports of a package download or extraction
  // Steps of the waits before replacing a file the system holds (font caches,
  // scanners): n-th retry waits n steps.
  std::chrono::milliseconds openStep{300};
  std::chrono::milliseconds commitStep{400};
};

using ProgressCallback = std::function<void(std::int64_t bytesOnDisk)>;
// Decides on a complete "<dest>.part" before it is put in place: a failure
// keeps the bytes out of the destination (the .part is removed) and is
// returned wrapped in an IntegrityMismatch error.
using PartCheck = std::function<core::Status(const std::filesystem::path& part)>;

// A downloaded file whose content the caller's check refused.
inline constexpr core::ErrorKind IntegrityMismatch{"conteúdo baixado recusado"};

// A file downloaded and in place.
struct DownloadOutcome {
  std::int64_t bytes = 0;  // of this file, resumed part included
};

class Downloader {
 public:
  explicit Downloader(DownloadSettings settings = {});

  // The whole file (status 200 only), up to 3 attempts of at most `timeout` each.
  core::Result<std::string> fetchBytesWithRetryTimeout(const core::Context& ctx,
                                                       const std::string& url,
                                                       std::chrono::milliseconds timeout) const;

  // `expectedSize` (when known, else -1) lets a .part that already holds the
  // whole file be finished when the host has nothing more to send (416), and
  // caps the transfer: a byte past it ends the attempt with an
  // IntegrityMismatch error and the .part removed.
  // `accept` (may be empty) checks the complete .part before the rename.
  // An ended `ctx` stops the transfer between reads with its error, the .part
  // kept for a resume.
  core::Result<DownloadOutcome> downloadFileWithCallbackAttempt(
      const core::Context& ctx, const std::string& url, const std::filesystem::path& dest,
      const ProgressCallback& progress, std::int64_t expectedSize = -1,
      const PartCheck& accept = nullptr) const;
  core::Result<DownloadOutcome> downloadFileWithRetries(
      const core::Context& ctx, const std::string& url, const std::filesystem::path& dest,
      const ProgressCallback& progress, int attempts = 3, std::int64_t expectedSize = -1,
      const PartCheck& accept = nullptr) const;

  const DownloadSettings& settings() const { return settings_; }

 private:
  DownloadSettings settings_;
  net::StreamTransport transport_;
};

// A status the host answered with ("erro servidor status: %d", "status code %d");
// the status is the error's code.
inline constexpr core::ErrorKind ServerStatus{"erro servidor status"};
// The HTTP status an error carries (through any wrapping), or 0.
long httpStatusOf(const core::Error& err);

// Failures worth another attempt: no connection, no answer, a stalled or broken
// body (the transport's own failures, never a status, a disk or a rename error).
bool isRetryableDownloadErr(const core::Error& err);

}  // namespace corvane::updater
