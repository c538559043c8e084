/*
 * Normalizes the update host's address and parses version texts, reads the client's version from
 * the layout's version files, and decides whether a client is installed. The two reconciling
 * functions build on that check and on a baseline taken from the environment variable or
 * kDefaultBaseline. A positive stored or `from` version is returned as it is. Otherwise the result
 * is 1 when a client is found or the client version reaches the baseline.
 */
#include "updater/versions.h"

#include <charconv>
#include <sstream>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/files.h"

namespace corvane::updater {
namespace fs = std::filesystem;

std::string NormalizeBaseURL(std::string_view url) {
  std::string u = core::trim(url);
  if (u.empty()) return u;
  const std::string lower = core::toLower(u.substr(0, 8));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) u = "https://" + u;
  u = core::trim(u);
  if (!u.ends_with('/')) u.push_back('/');
  return u;
}

std::int64_t parseVersion(std::string_view text) {
  const std::string_view t = core::trimView(text);
  if (t.empty() || t == "?") return 0;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // "12a" leaves `end` short of the text's end, "-3" parses but is negative, and an out-of-range
  // number sets ec; all three give 0.
  if (ec != std::errc() || end != t.data() + t.size() || v < 0) return 0;
  return v;
}

namespace {

// The first white-space-separated field of the file as a version; 0 otherwise.
std::int64_t versionFileValue(const fs::path& file) {
  auto text = platform::readFile(file);
  if (!text) return 0;
  std::istringstream in(core::trim(*text));
  std::string first;
  in >> first;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), v);
  // Unlike parseVersion, 0 is refused here too, so only a positive first field counts; a file
  // holding "205 extra" gives 205.
  return ec == std::errc() && end == first.data() + first.size() && v > 0 ? v : 0;
}

}  // namespace

std::int64_t ReadClientGameVersion(const fs::path& root) {
  const std::string r = core::trim(core::pathToUtf8(root));
  if (r.empty()) return 0;
  // The root is trimmed as UTF-8 text and rebuilt, so a blank path returns 0 before the layout is
  // built; files are tried in layout order.
  for (const fs::path& f : client::ClientLayout(core::pathFromUtf8(r)).versionFiles()) {
    if (const auto v = versionFileValue(f); v > 0) return v;
  }
  return 0;
}

bool GameClientInstalled(const fs::path& root) {
  const std::string r = core::trim(core::pathToUtf8(root));
  if (r.empty()) return false;
  // With `ec`, fs::exists reports errors as false instead of throwing, and the search goes on.
  std::error_code ec;
  for (const fs::path& exe : client::ClientLayout(core::pathFromUtf8(r)).executables64()) {
    if (fs::exists(exe, ec)) return true;
  }
  return ReadClientGameVersion(root) > 0;
}

std::int64_t DefaultInitBaselineGameVersion() {
  const auto v = platform::getEnv(std::string(kBaselineVariable));
  if (!v) return kDefaultBaseline;
  const std::string_view t = core::trimView(*v);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // An unset variable, "abc", "0" or "-5" all fall back to kDefaultBaseline (160); " 200 " gives
  // 200.
  return ec == std::errc() && end == t.data() + t.size() && n > 0 ? n : kDefaultBaseline;
}

std::int64_t EffectiveUpdaterLocalVersion(std::int64_t stored, std::int64_t clientVersion,
                                          [[maybe_unused]] std::int64_t remote,
                                          std::int64_t baseline, const fs::path& root) {
  // A stored version wins whatever the host announces; the remote version is
  // taken for callers that pass it and decides nothing here.
  if (baseline < 1) baseline = DefaultInitBaselineGameVersion();
  // A negative stored value counts as 0 and falls through: stored -1, client 170, baseline 0
  // becomes 160 (with the variable unset), and 170 >= 160 gives 1.
  const std::int64_t local = std::max<std::int64_t>(stored, 0);
  if (local > 0) return local;
  return GameClientInstalled(root) || clientVersion >= baseline ? 1 : 0;
}

std::int64_t ResolvePatchFromVersion(std::int64_t from, std::int64_t clientVersion,
                                     std::int64_t baseline, const fs::path& root) {
  if (from > 0) return from;
  if (GameClientInstalled(root)) return 1;
  if (baseline < 1) baseline = DefaultInitBaselineGameVersion();
  // `from` is 0 or below here and comes back unchanged only with no client found and the client
  // under the baseline: from 0, client 100, baseline 160 gives 0.
  return clientVersion < baseline ? from : 1;
}

}  // namespace corvane::updater
