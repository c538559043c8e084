/*
 * Reads, merges and writes the session preset as JSON. Parsing goes through presetFromJSON, which
 * reads any missing or mistyped member as empty. Writing goes through an ordered JSON object, so
 * the members always land in the same order. withRecorded only merges and never touches the file.
 * PresetFile's public calls take its mutex before using readLocked and writeLocked, and record
 * keeps that one lock across its read, merge and write.
 */
#include "launcher/game/presets.h"

#include "core/text.h"
#include "core/timestamp.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace corvane::game {

namespace fs = std::filesystem;

namespace {
// The file keeps the record's member order (main_user, server, entries, updated_at).
nlohmann::ordered_json orderedJSON(const SessionPreset& p) {
  // Entries are written in the vector's order, oldest first, so a later read rebuilds the same
  // order.
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& e : p.entries) {
    nlohmann::ordered_json o{{"account", e.account}, {"character", e.character}};
    // An empty icon is left out of the object, and presetFromJSON reads its absence back as an
    // empty string, so a write and a read give back the same value.
    if (!e.classIcon.empty()) o["class_icon"] = e.classIcon;
    entries.push_back(std::move(o));
  }
  return nlohmann::ordered_json{{"main_user", p.mainUser},
                                {"server", p.server},
                                {"entries", std::move(entries)},
                                {"updated_at", p.updatedAt}};
}
}  // namespace

SessionPreset presetFromJSON(const nlohmann::json& j) {
  // A member counts only when it is present and is a string, so a number or null under "server"
  // reads as "".
  auto text = [](const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  SessionPreset p;
  // A top level that is not an object, such as an array or null, gives an empty preset rather than
  // an error.
  if (!j.is_object()) return p;
  p.mainUser = text(j, "main_user");
  p.server = text(j, "server");
  p.updatedAt = text(j, "updated_at");
  if (const auto it = j.find("entries"); it != j.end() && it->is_array()) {
    for (const auto& e : *it) {
      // Entries that are not objects are skipped, but an object entry with none of the three
      // members still becomes an entry of three empty strings.
      if (e.is_object())
        p.entries.push_back({text(e, "account"), text(e, "character"), text(e, "class_icon")});
    }
  }
  return p;
}

void to_json(nlohmann::json& j, const SessionPresetInfo& i) {
  j = nlohmann::json{
      {"available", i.available}, {"count", i.count}, {"description", i.description}};
  if (!i.server.empty()) j["server"] = i.server;
}

SessionPreset withRecorded(SessionPreset preset, std::string_view currentUser,
                           std::string_view account, std::string_view character,
                           std::string_view classIcon, std::string_view serverText) {
  // Example: for a preset of "Ana" and currentUser " ana ", both sides fold to "ana" and the
  // entries are kept. For currentUser "bob", the preset starts over with mainUser "bob" and no
  // server or entries.
  const std::string user = core::trim(currentUser);
  if (core::foldCase(core::trim(preset.mainUser)) != core::foldCase(user))
    preset = SessionPreset{user, {}, {}, {}};
  // A blank server text keeps the preset's earlier server rather than clearing it.
  if (const std::string server = core::trim(serverText); !server.empty()) preset.server = server;
  SessionPresetEntry entry{core::trim(account), core::trim(character), std::string(classIcon)};
  // Only the account identifies an entry: recording "ANA" with a new character replaces the "ana"
  // entry and keeps its position in the list.
  const auto same = std::find_if(preset.entries.begin(), preset.entries.end(), [&](const auto& e) {
    return core::foldCase(core::trim(e.account)) == core::foldCase(entry.account);
  });
  if (same != preset.entries.end()) {
    *same = std::move(entry);
  } else {
    preset.entries.push_back(std::move(entry));
  }
  // Erasing from the front drops the oldest: with eleven entries after an append, the first is
  // removed and ten remain.
  if (preset.entries.size() > kMaxPresetEntries)
    preset.entries.erase(preset.entries.begin(),
                         preset.entries.end() - static_cast<std::ptrdiff_t>(kMaxPresetEntries));
  return preset;
}

PresetFile::PresetFile(std::function<fs::path()> path) : path_(std::move(path)) {}

SessionPreset PresetFile::readLocked() {
  // A failed read of any kind, including a file over kMaxPresetFileBytes, gives an empty preset.
  auto bytes = platform::readRegularFile(path_(), kMaxPresetFileBytes);
  if (!bytes) return {};
  // Parsing without exceptions marks bad JSON as discarded, so a damaged file gives an empty
  // preset instead of throwing.
  const auto parsed = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return {};
  // More than ten entries is not a preset this launcher wrote (a recording
  // keeps the last ten), so the file counts as damaged rather than being cut
  // to some ten of them: which ten were meant is a guess, and a wrong guess
  // starts characters that the player never grouped.
  if (const auto it = parsed.find("entries");
      it != parsed.end() && it->is_array() && it->size() > kMaxPresetEntries) {
    return {};
  }
  return presetFromJSON(parsed);
}

core::Status PresetFile::writeLocked(SessionPreset preset) {
  // Any updatedAt the caller passed in is replaced by the time of this write.
  preset.updatedAt = core::formatRFC3339(platform::localNow());
  const fs::path file = path_();
  // If the parent folder cannot be created, that status is returned and nothing is written.
  if (auto st = platform::createFolders(file.parent_path(), 0755); !st) return st;
  return platform::writeFileAtomic(file, orderedJSON(preset).dump(), 0644);
}

SessionPreset PresetFile::read() {
  std::lock_guard lock(mu_);
  return readLocked();
}

core::Status PresetFile::write(SessionPreset preset) {
  std::lock_guard lock(mu_);
  return writeLocked(std::move(preset));
}

core::Status PresetFile::record(std::string_view currentUser, std::string_view account,
                                std::string_view character, std::string_view classIcon,
                                std::string_view serverText) {
  // Without one hold across the read and the write, two recordings could both read the old preset,
  // and the second write would lose the first one's entry.
  std::lock_guard lock(mu_);
  return writeLocked(
      withRecorded(readLocked(), currentUser, account, character, classIcon, serverText));
}

}  // namespace corvane::game
