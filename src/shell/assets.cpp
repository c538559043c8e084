/*
 * Finds the page's embedded files by request path and picks a content type from the file name's
 * extension. find cuts off any query or fragment and the leading slashes, then does a binary
 * search of the table, so the table must be sorted by path in ascending order. mimeTypeFor tries
 * the suffixes in table order and falls back to a generic binary type.
 */
#include "shell/assets.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::shell {

std::optional<EmbeddedFile> AssetTable::find(std::string_view path) const {
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  while (path.starts_with('/')) path.remove_prefix(1);
  // For example, "/app.js?v=2" is searched as "app.js". lower_bound returns the first entry not
  // less than the path, so the check below must confirm an exact match.
  const auto it =
      std::lower_bound(files_.begin(), files_.end(), path,
                       [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files_.end() || it->path != path) return std::nullopt;
  return *it;
}

std::string_view mimeTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // The first suffix that matches wins; the test is case-sensitive, so "LOGO.PNG" gets the
    // fallback type.
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace corvane::shell
