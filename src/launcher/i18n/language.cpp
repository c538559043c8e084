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
  return catalogue_.GetGroup(GetCurrentLang(), "launcher");
}

std::string Language::trLauncher(std::string_view key) const {
  return catalogue_.T(GetCurrentLang(), key);
}

void Language::SetLanguage(std::string_view code) {
  std::string c = core::toLower(core::trimView(code));
  if (c.empty()) c = kPrimaryLanguage;
  setCurrentLang(c);
  (void)store_.SetLauncherLang(c);
  (void)settings::changeGameSettings(layout_, [&](settings::GameSettings& s) {
    (*s.Launcher)["Lang"] = std::string(1, digitOf(c));
  });
}

void Language::loadSavedLanguage(const settings::GameSettings& s) {
  store_.LoadWithLegacy();
  if (const std::string stored = core::trim(store_.data().LauncherLang); !stored.empty()) {
    setCurrentLang(core::toLower(stored));
    return;
  }
  if (s.Launcher) {
    if (auto it = s.Launcher->find("Lang"); it != s.Launcher->end()) {
      setCurrentLang(std::string(codeOfDigit(it->second)));
    }
  }
}

bool Language::userLangConfigured() const {
  store_.LoadWithLegacy();
  if (!core::trimView(store_.data().LauncherLang).empty()) return true;
  const settings::GameSettings s = settings::LoadGameSettings(layout_);
  return s.Launcher && s.Launcher->contains("Lang");
}

}  // namespace corvane::i18n
