#pragma once
// The launcher's current UI language and the operations
// around it: the page's texts, the user's choice (kept in the local store and in
// the game settings' Launcher/Lang digit), and the choice at start-up.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "client/layout.h"
#include "launcher/i18n/catalogue.h"
#include "launcher/settings/game_settings.h"
#include "launcher/store/local_store.h"

namespace corvane::i18n {

class Language {
 public:
  // `layout` (kept by reference) says where the game's settings file is.
  Language(const Catalogue& catalogue, store::LocalStore& store,
           const client::ClientLayout& layout);

  std::string GetCurrentLang() const;
  // The page's texts: the launcher group in the current language.
  std::map<std::string, std::string> GetLauncherTexts() const;
  // Trimmed, lower case, pt-br when blank; kept in the store and as the game
  // settings' Lang digit ('0' for a code outside the seven).
  void SetLanguage(std::string_view code);

  // A dotted key in the current language.
  std::string trLauncher(std::string_view key) const;

  // At start-up: the stored choice, else the settings' Lang digit, else unchanged.
  void loadSavedLanguage(const settings::GameSettings& s);
  // The user chose a language: stored in the store or present in the settings.
  bool userLangConfigured() const;
  // Sets the current language without storing it (the panel's default language).
  void setCurrentLang(std::string code);

 private:
  const Catalogue& catalogue_;
  store::LocalStore& store_;
  const client::ClientLayout& layout_;
  mutable std::mutex mu_;
  std::string current_{kPrimaryLanguage};  // guarded by mu_
};

}  // namespace corvane::i18n
