/*
 * Loads systemsettings.ini into one map per section, fills the zoom and name-distance pair from
 * the Launcher section or CWKT.ini, and merges edited maps back into the file. Every write goes
 * through saveLocked under one process-wide mutex, and changeGameSettings holds it across load,
 * edit and save, so two edits of different keys made at once both survive. The JSON converters
 * carry the maps to and from the settings dialog, with an absent map as null.
 */
#include "launcher/settings/game_settings.h"

#include <mutex>

#include "core/text.h"
#include "text/ini.h"

namespace corvane::settings {
namespace fs = std::filesystem;
namespace {

constexpr const char* kZoomMode = "zoom_mode";
constexpr const char* kNameDistance = "name_distance";

// Serialises every load-change-save of systemsettings.ini (there is one per
// launcher folder, so one guard serves), so that changes of different keys from
// different calls all survive.
std::mutex& fileMutex() {
  static std::mutex mu;
  return mu;
}

void putMap(nlohmann::json& j, const char* name, const std::optional<SettingsMap>& m) {
  j[name] = m ? nlohmann::json(*m) : nlohmann::json(nullptr);
}

void getMap(const nlohmann::json& j, const char* name, std::optional<SettingsMap>& m) {
  // A missing entry, or one that is not an object, clears the map.
  if (!j.is_object() || !j.contains(name) || !j[name].is_object()) {
    m.reset();
    return;
  }
  SettingsMap out;
  for (const auto& [k, v] : j[name].items()) {
    if (v.is_null()) continue;
    // Null values are skipped; numbers, booleans and nested values are kept as their JSON text, so
    // 5 becomes "5".
    out[k] = v.is_string() ? v.get<std::string>() : v.dump();
  }
  m = std::move(out);
}

bool missing(const SettingsMap& m, const char* key) {
  const auto it = m.find(key);
  // An empty value counts as missing, so the fallbacks also replace blank entries.
  return it == m.end() || it->second.empty();
}

}  // namespace

void to_json(nlohmann::json& j, const GameSettings& s) {
  j = nlohmann::json::object();
  putMap(j, "video", s.video);
  putMap(j, "audio", s.audio);
  putMap(j, "ui", s.ui);
  putMap(j, "optimize", s.optimize);
  putMap(j, "launcher", s.launcher);
  putMap(j, "cwkt", s.cwkt);
}

void from_json(const nlohmann::json& j, GameSettings& s) {
  getMap(j, "video", s.video);
  getMap(j, "audio", s.audio);
  getMap(j, "ui", s.ui);
  getMap(j, "optimize", s.optimize);
  getMap(j, "launcher", s.launcher);
  getMap(j, "cwkt", s.cwkt);
}

GameSettings LoadGameSettings(const client::ClientLayout& layout) {
  // The Launcher map starts as an empty map, never absent, because loadCwktSettings and
  // IsQuickBarEnabled dereference it.
  GameSettings s{SettingsMap{}, SettingsMap{}, SettingsMap{},
                 SettingsMap{}, SettingsMap{}, std::nullopt};
  auto text = text::readIniBytes(layout.systemSettings());
  if (!text) return s;
  const text::IniDocument doc = text::parseIniText(*text);
  auto copy = [&](const char* section, std::optional<SettingsMap>& into) {
    // A section present in the file replaces the whole empty map; a section the file lacks stays
    // empty.
    if (auto it = doc.find(section); it != doc.end()) into = it->second;
  };
  copy("Video", s.video);
  copy("Audio", s.audio);
  copy("UI", s.ui);
  copy("Optimize", s.optimize);
  copy("Launcher", s.launcher);
  s.cwkt = loadCwktSettings(layout, *s.launcher);
  return s;
}

SettingsMap loadCwktSettings(const client::ClientLayout& layout, const SettingsMap& launcher) {
  SettingsMap out;
  auto fromLauncher = [&](const char* key, const char* as) {
    if (auto it = launcher.find(key); it != launcher.end()) {
      std::string v = core::trim(it->second);
      if (!v.empty()) out[as] = std::move(v);
    }
  };
  fromLauncher("ZoomMode", kZoomMode);
  fromLauncher("NameDistance", kNameDistance);

  // CWKT.ini is read only while a value is still missing. Its keys are matched without regard to
  // case, and a value from the Launcher section always wins.
  if (missing(out, kZoomMode) || missing(out, kNameDistance)) {
    if (auto text = text::readIniBytes(layout.displayOptions())) {
      const text::IniDocument doc = text::parseIniText(*text);
      if (auto it = doc.find("Settings"); it != doc.end()) {
        for (const auto& [k, v] : it->second) {
          const std::string key = core::toLower(k);
          if ((key == kZoomMode || key == kNameDistance) && missing(out, key.c_str())) out[key] = v;
        }
      }
    }
  }
  // The defaults come last, so they also replace an empty value read from CWKT.ini.
  if (missing(out, kZoomMode)) out[kZoomMode] = "0";
  if (missing(out, kNameDistance)) out[kNameDistance] = "100";
  return out;
}

namespace {

core::Status saveLocked(const client::ClientLayout& layout, const GameSettings& s) {
  SettingsMap launcher = s.launcher.value_or(SettingsMap{});
  if (s.cwkt) {
    // The cwkt pair is written under the Launcher section's ZoomMode and NameDistance, over
    // whatever the Launcher map holds for them.
    if (auto it = s.cwkt->find(kZoomMode); it != s.cwkt->end()) launcher["ZoomMode"] = it->second;
    if (auto it = s.cwkt->find(kNameDistance); it != s.cwkt->end())
      launcher["NameDistance"] = it->second;
  }
  launcher.erase("DebugOn");
  const text::IniUpdates updates{{"Video", s.video},
                                 {"Audio", s.audio},
                                 {"UI", s.ui},
                                 {"Optimize", s.optimize},
                                 {"Launcher", launcher}};
  const fs::path path = layout.systemSettings();
  if (auto st = text::saveIniMerged(path, updates, text::kGameSettingsOrder); !st) return st;
  // DebugOn leaves the merged map and is then stripped from the file's Launcher section after the
  // merge as well.
  return text::stripIniSectionKeys(path, "Launcher", {"DebugOn"});
}

}  // namespace

core::Status SaveGameSettings(const client::ClientLayout& layout, const GameSettings& s) {
  std::lock_guard lock(fileMutex());
  return saveLocked(layout, s);
}

core::Status changeGameSettings(const client::ClientLayout& layout,
                                const std::function<void(GameSettings&)>& change) {
  std::lock_guard lock(fileMutex());
  GameSettings s = LoadGameSettings(layout);
  // A Launcher map exists before change runs, so a change may dereference it.
  if (!s.launcher) s.launcher = SettingsMap{};
  change(s);
  return saveLocked(layout, s);
}

bool IsQuickBarEnabled(const client::ClientLayout& layout) {
  const GameSettings s = LoadGameSettings(layout);
  const auto it = s.launcher->find("QuickBarOn");
  // A missing QuickBarOn means enabled; any value other than "1" means off.
  return it == s.launcher->end() || it->second == "1";
}

core::Status storeQuickBarSwitch(const client::ClientLayout& layout, bool on) {
  return changeGameSettings(
      layout, [on](GameSettings& s) { (*s.launcher)["QuickBarOn"] = on ? "1" : "0"; });
}

}  // namespace corvane::settings
