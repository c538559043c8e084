#pragma once
// The game client's settings file (element/userdata/systemsettings.ini) as the
// settings dialog edits it, with the launcher's own options in its Launcher
// section, and the two extra display options that the game's CWKT.ini supplies
// when the main file lacks them.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/layout.h"
#include "core/error.h"

namespace corvane::settings {

using SettingsMap = std::map<std::string, std::string>;

struct GameSettings {
  std::optional<SettingsMap> video;     // "video"
  std::optional<SettingsMap> audio;     // "audio"
  std::optional<SettingsMap> ui;        // "ui"
  std::optional<SettingsMap> optimize;  // "optimize"
  std::optional<SettingsMap> launcher;  // "launcher"
  std::optional<SettingsMap> cwkt;      // "cwkt": zoom_mode and name_distance
};
// Absent maps are null. Values that are not text are taken in their plain form.
void to_json(nlohmann::json& j, const GameSettings& s);
void from_json(const nlohmann::json& j, GameSettings& s);

// The five maps (empty when the file cannot be read, and then no Cwkt map).
GameSettings LoadGameSettings(const client::ClientLayout& layout);

// zoom_mode and name_distance: from the Launcher map's ZoomMode and NameDistance,
// else from CWKT.ini's Settings section, else "0" and "100".
SettingsMap loadCwktSettings(const client::ClientLayout& layout, const SettingsMap& launcher);

// Merges the settings into the file (Cwkt as ZoomMode and NameDistance; DebugOn
// removed). Saves of the file are serialised, so two at once both take effect.
core::Status SaveGameSettings(const client::ClientLayout& layout, const GameSettings& s);

// Loads the settings (with a Launcher map, made when missing), lets `change`
// edit them and saves them as SaveGameSettings does, as one step against every
// other load-change-save and save of the file.
core::Status changeGameSettings(const client::ClientLayout& layout,
                                const std::function<void(GameSettings&)>& change);

// No QuickBarOn, or QuickBarOn "1".
bool IsQuickBarEnabled(const client::ClientLayout& layout);
// Stores QuickBarOn "1" or "0" through changeGameSettings.
core::Status storeQuickBarSwitch(const client::ClientLayout& layout, bool on);

}  // namespace corvane::settings
