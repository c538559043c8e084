/*
 * Turns version texts into lists of numbers and compares them, picks the version the launcher
 * states, and builds a new build's download address with a fresh query whose values queryEscape
 * percent-escapes.
 */
#include "launcher/selfupdate/versions.h"

#include <vector>

#include "core/text.h"
#include "launcher/panelconfig/remote_config.h"

namespace corvane::selfupdate {
namespace {

// Splits the part before the first '-' on dots, and each piece yields the value of its leading
// digits. Example: " 2.07b.x-rc1 " becomes "2.07b.x", giving [2, 7]; "x" has no leading digit and
// adds nothing.
std::vector<std::int64_t> numbersOf(std::string_view version) {
  std::string v = core::trim(version);
  std::vector<std::int64_t> out;
  if (v.empty()) return out;
  v = v.substr(0, v.find('-'));
  std::size_t from = 0;
  while (from <= v.size()) {
    const std::size_t to = std::min(v.find('.', from), v.size());
    const std::string piece = core::trim(std::string_view(v).substr(from, to - from));
    if (!piece.empty() && piece[0] >= '0' && piece[0] <= '9') {
      std::int64_t n = 0;
      for (const char c : piece) {
        if (c < '0' || c > '9') break;
        // Once n reaches the bound, further digits leave it unchanged, so a long run of digits
        // cannot overflow.
        if (n < (INT64_MAX - 9) / 10) n = n * 10 + (c - '0');
      }
      out.push_back(n);
    }
    from = to + 1;
  }
  return out;
}

// The standard form of a query value: unreserved characters as they are,
// blanks as "+", everything else %XX.
std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

int compareVersionStrings(std::string_view a, std::string_view b) {
  const auto x = numbersOf(a);
  const auto y = numbersOf(b);
  // A missing position counts as 0 and the first differing number decides. Example: "1.10" against
  // "1.9" compares [1,10] with [1,9] and gives 1.
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::int64_t p = i < x.size() ? x[i] : 0;
    const std::int64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

std::string launcherLocalVersion(std::string_view stored) {
  std::string v = core::trim(stored);
  if (v.empty() || compareVersionStrings(v, kBuiltInLauncherVersion) < 0)
    return std::string(kBuiltInLauncherVersion);
  return v;
}

std::string forceCacheBustLauncherURL(std::string_view address, std::string_view version,
                                      std::string_view hash, std::int64_t nowNanos,
                                      std::string_view randomHex) {
  const std::string base = panelconfig::stripDownloadURLQuery(address);
  if (base.empty()) return base;
  const auto scheme = base.find("://");
  // With no scheme, an empty scheme or nothing after "://", only a time parameter is added, joined
  // with '&' if the stripped text still holds a '?'.
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= base.size())
    return base + (base.find('?') == std::string::npos ? "?" : "&") +
           "t=" + std::to_string(nowNanos);
  std::string query;
  auto add = [&](const char* key, std::string_view value) {
    if (value.empty()) return;
    query += (query.empty() ? "" : "&") + std::string(key) + "=" + queryEscape(value);
  };
  // The order of these calls fixes the order of the query. Example: hash "AB", random "0f", time 5
  // and version " 1.2" give "?h=ab&r=0f&t=5&v=1.2".
  add("h", core::toLower(core::trim(hash)));
  add("r", randomHex);
  add("t", std::to_string(nowNanos));
  add("v", core::trim(version));
  return base + "?" + query;
}

}  // namespace corvane::selfupdate
