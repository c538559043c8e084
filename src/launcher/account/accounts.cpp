// The linked game accounts and their characters.
#include <chrono>

#include "core/text.h"
#include "launcher/account/account_service.h"
#include "launcher/panel/endpoints.h"
#include "launcher/panel/json_fields.h"

namespace corvane::account {
using nlohmann::json;
using namespace std::chrono_literals;
using panel::flagOf;
using panel::listOf;
using panel::numberOf;
using panel::objectOf;
using panel::textOf;

// Lower-casing comes before the suffix test, so " Warrior.PNG " becomes "warrior". The bare text
// ".png" is cut to empty and so gives "unk".
std::string iconName(std::string_view classIcon) {
  std::string s = core::toLower(core::trimView(classIcon));
  if (s.size() > 3 && s.ends_with(".png")) s.resize(s.size() - 4);
  return s.empty() ? "unk" : s;
}

namespace {

// Three steps: the character whose trimmed, lower-cased name equals wanted, even if its icon is
// "unk"; else the first character with a known icon; else fallbackIcon's icon.
std::string pick(const std::vector<CharacterInfo>& list, std::string_view wanted,
                 std::string_view fallbackIcon) {
  const std::string want = core::toLower(core::trimView(wanted));
  if (!want.empty()) {
    for (const auto& c : list) {
      if (core::toLower(core::trimView(c.name)) == want) return iconName(c.classIcon);
    }
  }
  for (const auto& c : list) {
    if (std::string icon = iconName(c.classIcon); icon != "unk") return icon;
  }
  return iconName(fallbackIcon);
}

}  // namespace

// Needs a signed-in session with a token. Any send, decode or success failure returns false and
// leaves the session as it was.
bool AccountService::refreshAccountsFromAPIContext(const core::Context& ctx) {
  const UserSession before = current();
  if (!before.isLoggedIn || before.token.empty()) return false;
  auto ex = send(ctx, panel::kAccountsEndpoint, std::nullopt, before.token,
                 "?lang=" + deps_.currentLang());
  if (!ex) return false;
  auto answer = panel::decodeAnswerObject(ex->response);
  if (!answer || !flagOf(*answer, "success")) return false;
  const json main = objectOf<json>(*answer, "main");
  // The answer is parsed before mu_ is taken, so neither the request nor the parsing runs while
  // holding the lock.
  std::vector<LinkedAccount> linked;
  for (const auto& l : listOf<json>(*answer, "linked")) {
    LinkedAccount a;  // class_icon here, account_icon in the session's own form
    a.username = textOf(l, "username");
    a.displayName = textOf(l, "display_name");
    a.nickname = textOf(l, "nickname");
    a.classIcon = textOf(l, "class_icon");
    a.character = objectOf<CharacterInfo>(l, "character");
    a.characters = listOf<CharacterInfo>(l, "characters");
    linked.push_back(std::move(a));
  }
  // Only the user fields, the characters and the linked accounts are replaced; isLoggedIn and
  // token stay as they were.
  std::lock_guard lock(mu_);
  session_.userID = numberOf(main, "user_id");
  session_.userName = textOf(main, "username");
  session_.character = objectOf<CharacterInfo>(main, "character");
  session_.characters = listOf<CharacterInfo>(main, "characters");
  session_.secUsers = std::move(linked);
  return true;
}

bool AccountService::RefreshAccountsFromAPI() {
  // A 6-second deadline derived from the launcher's life. The page is told only when the refresh
  // succeeded.
  const bool ok = refreshAccountsFromAPIContext(deps_.life.withTimeout(6s));
  if (ok) emitAuthStateChanged();
  return ok;
}

// Compares case-folded names, without trimming, against the signed-in user and then each linked
// account.
bool AccountService::canPlayAs(std::string_view account) const {
  const std::string want = core::foldCase(account);
  std::lock_guard lock(mu_);
  if (core::foldCase(session_.userName) == want) return true;
  for (const auto& a : session_.secUsers) {
    if (core::foldCase(a.username) == want) return true;
  }
  return false;
}

std::string AccountService::lookupCharacterIcon(std::string_view account,
                                                std::string_view character) const {
  const std::string key = core::toLower(core::trimView(account));
  std::lock_guard lock(mu_);
  // The signed-in user is matched first. An account that is neither that user nor a linked one
  // gets "unk".
  if (key == core::toLower(core::trimView(session_.userName))) {
    const std::string icon = pick(session_.characters, character, session_.character.classIcon);
    return icon == "unk" ? iconName(session_.character.classIcon) : icon;
  }
  for (const auto& a : session_.secUsers) {
    if (core::toLower(core::trimView(a.username)) == key)
      return pick(a.characters, character, a.classIcon);
  }
  return "unk";
}

}  // namespace corvane::account
