/*
 * Builds addresses on the update host and the texts of progress events. cacheBustURL and encodeURL
 * shape request paths, while formatSpeed, formatETA and formatETACount render rates and remaining
 * time, the two estimates sharing hms and the "--:--:--" placeholder.
 */
#include "updater/format.h"

#include <fmt/format.h>

#include <ctime>

namespace corvane::updater {
namespace {

// Negative input clamps to zero and hours are not capped: 3725 gives "01:02:05", 90000 gives
// "25:00:00".
std::string hms(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

constexpr std::string_view kNoEstimate = "--:--:--";

}  // namespace

std::string cacheBustURL(std::string_view url) {
  return fmt::format("{}{}t={}", url, url.find('?') == std::string_view::npos ? '?' : '&',
                     static_cast<long long>(std::time(nullptr)));
}

std::string encodeURL(std::string_view base, std::string_view relativePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path(relativePath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string joined;
  std::size_t start = 0;
  // The `<=` lets the segment after the last slash be read; "a//b/" yields "a/b", since empty
  // segments are skipped and start then passes the end.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view seg = std::string_view(path).substr(start, end - start);
    if (!seg.empty()) {
      if (!joined.empty()) joined.push_back('/');
      for (const char ch : seg) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("-_.~$&+:=@").find(ch) != std::string_view::npos;
        if (keep) {
          joined.push_back(ch);
        } else {
          // Every byte outside the kept set, each UTF-8 byte included, becomes uppercase %XX: a
          // space becomes "%20".
          joined += {'%', kHex[c >> 4], kHex[c & 15]};
        }
      }
    }
    start = end + 1;
  }
  // No slash is added here, so the base must already end in one.
  return std::string(base) + joined;
}

std::string formatSpeed(double bytesPerSecond) {
  if (bytesPerSecond < 1024) return fmt::format("{:.0f} B/s", bytesPerSecond);
  if (bytesPerSecond < 1048576) return fmt::format("{:.1f} KB/s", bytesPerSecond / 1024);
  return fmt::format("{:.2f} MB/s", bytesPerSecond / 1048576);
}

std::string formatETA(std::int64_t done, std::int64_t total, double bytesPerSecond) {
  if (bytesPerSecond <= 0) return std::string(kNoEstimate);
  return hms(static_cast<std::int64_t>(static_cast<double>(total - done) / bytesPerSecond));
}

std::string formatETACount(std::int64_t done, std::int64_t total,
                           std::chrono::steady_clock::time_point start) {
  if (done <= 0 || total <= 0 || done >= total) return std::string(kNoEstimate);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  // Under a quarter second elapsed gives the placeholder; otherwise done 100 of 1100 after 2 s is
  // 50 bytes/s, so 20 s, "00:00:20".
  if (elapsed < 0.25 || rate <= 0) return std::string(kNoEstimate);
  return hms(static_cast<std::int64_t>(static_cast<double>(total - done) / rate));
}

}  // namespace corvane::updater
