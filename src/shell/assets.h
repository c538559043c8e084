#pragma once
// The page's files, embedded in the executable at build time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.h"

namespace corvane::shell {

using core::EmbeddedFile;

// A sorted view of embedded files.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  // `path` may start with '/'; a query or fragment is ignored.
  std::optional<EmbeddedFile> find(std::string_view path) const;
  bool empty() const { return files_.empty(); }
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// MIME type from the file name's extension.
std::string_view mimeTypeFor(std::string_view path);

// The embedded page files; defined by the source the build generates from
// frontend/src for each executable.
std::span<const EmbeddedFile> embeddedFrontend();

}  // namespace corvane::shell
