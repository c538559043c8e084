/*
 * Keeps the current UI language code under a mutex and sends text lookups to the Catalogue with
 * that code. SetLanguage records a choice in three places: the current code, the local store and
 * the game settings' Launcher Lang digit. loadSavedLanguage and userLangConfigured read those
 * back, store first.
 */
#include "launcher/i18n/language.h"

#include "core/text.h"

namespace corvane::i18n {

Language::Language(const Catalogue& catalogue, store::LocalStore& store,
                   const client::ClientLayout& layout)
    : catalogue_(catalogue), store_(store), layout_(layout) {}

std::string Language::GetCurrentLang() const {
  std::lock_guard lock(mu_);
  return current_;
}

void Language::setCurrentLang(std::string code) {
  std::lock_guard lock(mu_);
  current_ = std::move(code);
}

std::map<std::string, std::string> Language::GetLauncherTexts() const {
  // The current code is read under the lock, which is released before the catalogue lookup.
  return catalogue_.group(GetCurrentLang(), "launcher");
}

std::string Language::trLauncher(std::string_view key) const {
  return catalogue_.T(GetCurrentLang(), key);
}

void Language::SetLanguage(std::string_view code) {
  // " EN " becomes "en", and a blank code becomes kPrimaryLanguage.
  std::string c = core::toLower(core::trimView(code));
  if (c.empty()) c = kPrimaryLanguage;
  // The current code is set before both saves, whose results are discarded, so the change holds
  // for this run even when storing fails.
  setCurrentLang(c);
  (void)store_.setLauncherLang(c);
  (void)settings::changeGameSettings(layout_, [&](settings::GameSettings& s) {
    (*s.launcher)["Lang"] = std::string(1, digitOf(c));
  });
}

void Language::loadSavedLanguage(const settings::GameSettings& s) {
  store_.loadWithLegacy();
  // A non-blank stored choice wins, lowered, and the settings digit is not read at all.
  if (const std::string stored = core::trim(store_.data().launcherLang); !stored.empty()) {
    setCurrentLang(core::toLower(stored));
    return;
  }
  if (s.launcher) {
    if (auto it = s.launcher->find("Lang"); it != s.launcher->end()) {
      // An unknown digit maps to kPrimaryLanguage, and with no Lang entry the current code stays
      // as it is.
      setCurrentLang(std::string(codeOfDigit(it->second)));
    }
  }
}

bool Language::userLangConfigured() const {
  store_.loadWithLegacy();
  if (!core::trimView(store_.data().launcherLang).empty()) return true;
  const settings::GameSettings s = settings::LoadGameSettings(layout_);
  // The presence of Lang counts, whatever digit it holds.
  return s.launcher && s.launcher->contains("Lang");
}

}  // namespace corvane::i18n
