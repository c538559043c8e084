#pragma once
// UTF-8 text and file-system paths. Everything the launcher reads or writes as
// text (settings, JSON, logs, the page) is UTF-8, while a path's native form is
// UTF-16 on Windows. std::filesystem::path built from a std::string takes the
// bytes in the C library's narrow code page there (byte by byte with mingw), and
// path::string() gives them back in another: a folder "Jogos Ação" would turn
// into "Jogos AÃ§Ã£o". These two functions are the only crossing between the
// two; the layering check refuses the raw forms everywhere else.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::core {

// The path that UTF-8 `text` names. Bytes that are not valid UTF-8 are kept as
// they are on Linux (where a path is bytes) and replaced by U+FFFD on Windows.
std::filesystem::path pathFromUtf8(std::string_view text);

// The path as UTF-8 text (for JSON, logs, the page, or another program's
// command line), with the system's own separators.
std::string pathToUtf8(const std::filesystem::path& path);

// The same with "/" between the parts on every system: the form of a relative
// name in a manifest, an archive or a URL.
std::string pathToGenericUtf8(const std::filesystem::path& path);

// The path with `suffix` (UTF-8) added to its last part: "a/b.zip" and ".part"
// give "a/b.zip.part".
std::filesystem::path withSuffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace corvane::core
