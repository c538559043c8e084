#pragma once
// Files carried inside the executable, generated at build time by tools/embed.

#include <cstddef>
#include <string_view>

namespace corvane::core {

struct EmbeddedFile {
  std::string_view path;  // relative to the embedded folder, '/'-separated: "index.html"
  const unsigned char* data;
  std::size_t size;

  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace corvane::core
