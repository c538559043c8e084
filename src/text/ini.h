#pragma once
// INI documents as the game client writes them: GBK text, sections of key = value
// pairs, Windows line ends.
//
// The parser is forgiving (comments, blank lines and stray lines are skipped;
// pairs before the first section are dropped; a repeated section continues the
// first; a repeated key keeps the last value). The writer puts the sections of an
// order list first, then the others, and ends each section with a lone line feed.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvane::text {

using IniSection = std::map<std::string, std::string>;
using IniDocument = std::map<std::string, IniSection>;
// An update may give a section as absent: it is then left alone.
using IniUpdates = std::map<std::string, std::optional<IniSection>>;

// The game settings' section order.
inline const std::vector<std::string> kGameSettingsOrder = {"Info", "Video",    "Audio",
                                                            "UI",   "Optimize", "Launcher"};

inline constexpr std::size_t kMaxIniLine = 65536;

IniDocument parseIniText(std::string_view text);
// The document as text (UTF-8), before encoding.
std::string renderIni(const IniDocument& doc, const std::vector<std::string>& order);

// Reads and decodes the file; bytes that are not GBK are taken as they are.
core::Result<std::string> readIniBytes(const std::filesystem::path& path);
// Renders, encodes to GBK and replaces the file atomically (folder made first).
core::Status writeIniDocument(const std::filesystem::path& path, const IniDocument& doc,
                              const std::vector<std::string>& order);
// Sets the keys of every present update section over the file's document and
// writes it; whatever the updates do not mention survives.
core::Status saveIniMerged(const std::filesystem::path& path, const IniUpdates& updates,
                           const std::vector<std::string>& order);
// Deletes the keys from the section (and the section when it becomes empty) and
// writes the document in the game settings' order. Nothing to do is success.
core::Status stripIniSectionKeys(const std::filesystem::path& path, const std::string& section,
                                 const std::vector<std::string>& keys);

}  // namespace corvane::text
