/*
 * Offers the language and game-settings calls to the page as named operations, and sets the
 * language at start-up. Each operation forwards to Language or to the settings functions, with the
 * layout held by reference. start runs loadSavedLanguage first and turns to the panel's language
 * only when userLangConfigured finds no choice.
 */
#include "launcher/i18n/settings_subsystem.h"

#include "core/text.h"
#include "shell/bridge.h"

namespace corvane::i18n {

SettingsAndLanguage::SettingsAndLanguage(Language& language, const client::ClientLayout& layout,
                                         std::function<std::string()> panelLanguage,
                                         std::function<void(bool on)> quickBarSwitched)
    : language_(language),
      layout_(layout),
      panelLanguage_(std::move(panelLanguage)),
      quickBarSwitched_(std::move(quickBarSwitched)) {}

void SettingsAndLanguage::registerOperations(launcher::OperationTable& ops) {
  using shell::operationOf;
  ops.add("GetCurrentLang",
          operationOf<std::string>([this] { return language_.GetCurrentLang(); }));
  ops.add("SetLanguage", operationOf<void, std::string_view>(
                             [this](std::string_view c) { language_.SetLanguage(c); }));
  // These two ignore their argument and convert the result straight to JSON.
  ops.add("GetLauncherTexts",
          [this](const shell::Json&) { return shell::Json(language_.GetLauncherTexts()); });
  ops.add("LoadGameSettings",
          [this](const shell::Json&) { return shell::Json(LoadGameSettings()); });
  ops.add("SaveGameSettings",
          operationOf<std::string, settings::GameSettings>(
              [this](const settings::GameSettings& s) { return SaveGameSettings(s); }));
  ops.add("IsQuickBarEnabled", operationOf<bool>([this] { return IsQuickBarEnabled(); }));
  ops.add("SetQuickBarEnabled",
          operationOf<void, bool>([this](bool on) { SetQuickBarEnabled(on); }));
}

void SettingsAndLanguage::start(launcher::EventSink&, const core::Context&) {
  // The settings file is read here, and userLangConfigured reads it again.
  language_.loadSavedLanguage(settings::LoadGameSettings(layout_));
  // A stored or configured choice ends start here, so the panel's default never overrides the
  // user's choice.
  if (language_.userLangConfigured()) return;
  // An unset callback counts as "", as does a blank answer, and either leaves the language
  // unchanged. The panel's code is trimmed and lowered but never stored.
  if (std::string primary = core::toLower(core::trimView(panelLanguage_ ? panelLanguage_() : ""));
      !primary.empty()) {
    language_.setCurrentLang(primary);
  }
}

settings::GameSettings SettingsAndLanguage::LoadGameSettings() const {
  return settings::LoadGameSettings(layout_);
}

std::string SettingsAndLanguage::SaveGameSettings(const settings::GameSettings& s) {
  // Only the save's success is used. The message is a catalogue text, and a key missing from every
  // language comes back as the key itself.
  const bool ok = settings::SaveGameSettings(layout_, s).has_value();
  return language_.trLauncher(ok ? "launcher.success_save_settings"
                                 : "launcher.error_save_settings");
}

bool SettingsAndLanguage::IsQuickBarEnabled() const { return settings::IsQuickBarEnabled(layout_); }

void SettingsAndLanguage::SetQuickBarEnabled(bool on) {
  // The message of the save is not for the player here.
  (void)settings::storeQuickBarSwitch(layout_, on);
  // The callback runs whatever the store returned.
  if (quickBarSwitched_) quickBarSwitched_(on);
}

}  // namespace corvane::i18n
