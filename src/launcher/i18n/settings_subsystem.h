#pragma once
// The settings-and-language subsystem: the game's settings file as the settings
// dialog edits it, the launcher's switches in it, and the UI language with its
// choice at start-up.

#include <filesystem>
#include <functional>
#include <string>

#include "launcher/i18n/language.h"
#include "launcher/settings/game_settings.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::i18n {

class SettingsAndLanguage final : public launcher::Subsystem {
 public:
  // `layout` (kept by reference) holds the settings; `panelLanguage` is the panel's
  // default language once its configuration is loaded, else empty;
  // `quickBarSwitched` hears the quick-bar switch once it is stored (may be
  // empty).
  SettingsAndLanguage(Language& language, const client::ClientLayout& layout,
                      std::function<std::string()> panelLanguage,
                      std::function<void(bool on)> quickBarSwitched = nullptr);

  std::string_view name() const override { return "settings and language"; }
  void registerOperations(launcher::OperationTable& ops) override;
  // The language at start-up: the user's choice, else the panel's default.
  void start(launcher::EventSink& events, const core::Context& life) override;

  settings::GameSettings LoadGameSettings() const;
  // The message comes in the current language.
  std::string SaveGameSettings(const settings::GameSettings& s);
  bool IsQuickBarEnabled() const;
  void SetQuickBarEnabled(bool on);

 private:
  Language& language_;
  const client::ClientLayout& layout_;
  std::function<std::string()> panelLanguage_;
  std::function<void(bool on)> quickBarSwitched_;
};

}  // namespace corvane::i18n
