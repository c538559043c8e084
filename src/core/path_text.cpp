#include "core/path_text.h"

namespace corvane::core {

// char8_t text is UTF-8 by definition, so the conversions below are UTF-8 on
// every system and every standard library; the narrow std::string forms are not.
std::filesystem::path pathFromUtf8(std::string_view text) {
  std::u8string utf8(text.size(), u8'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    utf8[i] = static_cast<char8_t>(text[i]);
  }
  return std::filesystem::path(utf8);
}

namespace {

std::string bytesOf(const std::u8string& utf8) {
  std::string out(utf8.size(), '\0');
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    out[i] = static_cast<char>(utf8[i]);
  }
  return out;
}

}  // namespace

std::string pathToUtf8(const std::filesystem::path& path) { return bytesOf(path.u8string()); }

std::string pathToGenericUtf8(const std::filesystem::path& path) {
  return bytesOf(path.generic_u8string());
}

std::filesystem::path withSuffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += pathFromUtf8(suffix);
  return out;
}

}  // namespace corvane::core
