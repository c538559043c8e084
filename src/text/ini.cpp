/*
 * Reads, merges and writes the game's GBK INI files. parseIniText builds a map of sections, and
 * renderIni writes it as text with sections in the given order. readIniBytes decodes the file from
 * GBK, and writeIniDocument creates the folder, renders, encodes and replaces the file.
 * saveIniMerged and stripIniSectionKeys each read the file, change the parsed map and write it
 * back. Because std::map sorts, keys within a section, and sections not in the order list, come
 * out sorted by name.
 */
#include "text/ini.h"

#include <algorithm>
#include <set>

#include "core/path_text.h"
#include "platform/files.h"
#include "text/gbk.h"

namespace corvane::text {
namespace {

// Blanks as the game's files have them: ASCII white space.
std::string_view trimBlanks(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kBlank);
  if (b == std::string_view::npos) return {};
  // For "  a = b \r", b is 2 and the last non-blank is 6, so the result is "a = b".
  return s.substr(b, s.find_last_not_of(kBlank) - b + 1);
}

}  // namespace

IniDocument parseIniText(std::string_view text) {
  IniDocument doc;
  IniSection* current = nullptr;  // none before the first header
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::size_t lineWithEnd = nl == std::string_view::npos ? text.size() : nl + 1;
    // The count includes the '\n', so 65536 bytes of content plus its newline makes 65537 and
    // stops the parse. Sections parsed before that line are kept.
    if (lineWithEnd > kMaxIniLine) break;  // an overlong line ends the document
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(lineWithEnd);

    line = trimBlanks(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // "[ A ]" is a section named " A ", which is not the same as "A".
      const std::string name(line.substr(1, line.size() - 2));  // untrimmed on purpose
      // "[]" clears the current section, so the pairs after it are dropped until the next header.
      // A pointer into std::map stays valid when more sections are inserted.
      current = name.empty() ? nullptr : &doc[name];
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || current == nullptr) continue;
    (*current)[std::string(trimBlanks(line.substr(0, eq)))] =
        std::string(trimBlanks(line.substr(eq + 1)));
  }
  return doc;
}

std::string renderIni(const IniDocument& doc, const std::vector<std::string>& order) {
  std::string out;
  auto section = [&](const std::string& name, const IniSection& keys) {
    out.append("[").append(name).append("]\r\n");
    // Each section renders as, for example, "[Video]\r\nk = v\r\n\n".
    for (const auto& [k, v] : keys) out.append(k).append(" = ").append(v).append("\r\n");
    out.push_back('\n');
  };
  std::set<std::string> done;
  for (const auto& name : order) {
    const auto it = doc.find(name);
    // Names in the order list that the document lacks are skipped, and a name listed twice is
    // written only once.
    if (it != doc.end() && done.insert(name).second) section(name, it->second);
  }
  for (const auto& [name, keys] : doc) {
    if (!done.contains(name)) section(name, keys);
  }
  return out;
}

core::Result<std::string> readIniBytes(const std::filesystem::path& path) {
  auto bytes = platform::readFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The decode error is discarded, so only a failed file read fails this call.
  return decodeGBK(*bytes).text;  // an undecodable sequence reads as U+FFFD
}

core::Status writeIniDocument(const std::filesystem::path& path, const IniDocument& doc,
                              const std::vector<std::string>& order) {
  if (auto st = platform::createFolders(path.parent_path(), 0755); !st) return st;
  auto encoded = encodeGBK(renderIni(doc, order));
  if (!encoded)
    return core::fail(
        core::wrap("codificar " + core::pathToUtf8(path.filename()) + " em GBK", encoded.error()));
  return platform::writeFileAtomic(path, *encoded, 0644);
}

core::Status saveIniMerged(const std::filesystem::path& path, const IniUpdates& updates,
                           const std::vector<std::string>& order) {
  IniDocument doc;
  // A missing or unreadable file starts from an empty document, so saving creates the file.
  if (auto text = readIniBytes(path)) doc = parseIniText(*text);
  for (const auto& [name, keys] : updates) {
    if (!keys) continue;
    // A present but empty update still creates the section, and it is written as a bare header.
    IniSection& target = doc[name];
    for (const auto& [k, v] : *keys) target[k] = v;
  }
  return writeIniDocument(path, doc, order);
}

core::Status stripIniSectionKeys(const std::filesystem::path& path, const std::string& section,
                                 const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  auto text = readIniBytes(path);
  // When the file cannot be read there is nothing to strip, and that counts as success.
  if (!text) return {};
  IniDocument doc = parseIniText(*text);
  const auto it = doc.find(section);
  // Nothing is written in this case, so an untouched file keeps its own bytes and order.
  if (it == doc.end() || it->second.empty()) return {};
  for (const auto& k : keys) it->second.erase(k);
  if (it->second.empty()) doc.erase(it);
  // The game settings' order is always used here, whatever order the file had.
  return writeIniDocument(path, doc, kGameSettingsOrder);
}

}  // namespace corvane::text
