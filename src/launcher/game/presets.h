#pragma once
// The session preset: per signed-in launcher user, the last set of accounts and
// characters started and the server they were started on, so that the whole
// group can be started again with one click. One file per installation.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvane::game {

inline constexpr std::size_t kMaxPresetEntries = 10;
// The largest preset file read. Ten entries of real account, character and
// icon names take about a kilobyte; a larger file is not a preset and reads as
// damaged, without being read further than this.
inline constexpr std::size_t kMaxPresetFileBytes = 16 * 1024;

struct SessionPresetEntry {
  std::string account;    // "account"
  std::string character;  // "character"
  std::string classIcon;  // "class_icon", left out when empty
};

struct SessionPreset {
  std::string mainUser;                     // "main_user"
  std::string server;                       // "server"
  std::vector<SessionPresetEntry> entries;  // "entries", oldest first
  std::string updatedAt;                    // "updated_at"
};
// Missing or mistyped members read as empty.
SessionPreset presetFromJSON(const nlohmann::json& j);

struct SessionPresetInfo {
  bool available = false;   // "available"
  int count = 0;            // "count"
  std::string description;  // "description"
  std::string server;       // "server", left out when empty
};
void to_json(nlohmann::json& j, const SessionPresetInfo& i);

// `preset` with one start recorded for `currentUser`: a preset of another user
// starts over; a non-blank server becomes the preset's; an entry of the same
// account (any letter case) is replaced in place, else appended; the oldest go
// beyond ten.
SessionPreset withRecorded(SessionPreset preset, std::string_view currentUser,
                           std::string_view account, std::string_view character,
                           std::string_view classIcon, std::string_view serverText);

// session_preset.json. Every read and write holds one lock; a recording holds
// it across its read and its write, so two recordings at the same moment both
// keep their entries.
class PresetFile {
 public:
  explicit PresetFile(std::function<std::filesystem::path()> path);

  std::filesystem::path path() const { return path_(); }
  // The file's preset; an empty one when it is missing, unreadable, not a
  // regular file, larger than kMaxPresetFileBytes, not JSON or holding more
  // than kMaxPresetEntries entries.
  SessionPreset read();
  // Stamps updated_at with the local time and replaces the file whole.
  core::Status write(SessionPreset preset);
  // Reads, records one start (withRecorded) and writes, under one hold of the lock.
  core::Status record(std::string_view currentUser, std::string_view account,
                      std::string_view character, std::string_view classIcon,
                      std::string_view serverText);

 private:
  SessionPreset readLocked();
  core::Status writeLocked(SessionPreset preset);

  std::function<std::filesystem::path()> path_;
  std::mutex mu_;
};

}  // namespace corvane::game
