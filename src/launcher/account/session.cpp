// The current session: restore, check with the panel, logout, and its event.
#include <chrono>
#include <filesystem>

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

// Returns a copy taken under the lock, so callers can read it and send requests without holding
// mu_.
UserSession AccountService::current() const {
  std::lock_guard lock(mu_);
  return session_;
}

void AccountService::setCurrent(UserSession s) {
  std::lock_guard lock(mu_);
  session_ = std::move(s);
}

PublicSession AccountService::GetSessionData() const { return publicView(current()); }

void AccountService::emitAuthStateChanged() {
  if (deps_.emitAuthState) deps_.emitAuthState(GetSessionData());
}

// A missing or unreadable file returns false without emitting and without touching the current
// session. Otherwise the loaded session is installed at once and replaced by a fresh panel answer
// if one arrives within 6 seconds. The page is told in either case.
bool AccountService::TryAutoLogin() {
  auto loaded = loadSessionFromFile(deps_.keys());
  if (!loaded) return false;
  setCurrent(*loaded);
  if (loaded->isLoggedIn && !loaded->token.empty()) {
    if (auto fresh = fetchLauncherSession(loaded->token)) {
      setCurrent(*fresh);
      (void)saveSessionToFile(*fresh, deps_.keys());  // the file keeps the panel's latest data
    }
  }
  emitAuthStateChanged();
  return current().isLoggedIn;
}

core::Status AccountService::restoreSession(const core::Context& ctx) {
  auto loaded = loadSessionFromFile(deps_.keys());
  if (!loaded) {
    setCurrent(UserSession{});
    return {};
  }
  setCurrent(*loaded);
  if (loaded->isLoggedIn && !loaded->token.empty()) {
    // A context that has already ended fails the step before any request; failures after this
    // point do not fail it.
    if (auto err = ctx.err()) return core::fail(*err);
    if (auto fresh = fetchLauncherSessionWithContext(ctx, loaded->token)) {
      setCurrent(*fresh);
      (void)saveSessionToFile(*fresh, deps_.keys());
    }
    (void)refreshAccountsFromAPIContext(ctx);
  }
  return {};
}

std::optional<UserSession> AccountService::fetchLauncherSession(std::string_view token) {
  return fetchLauncherSessionWithContext(deps_.life.withTimeout(6s), token);
}

// The answer's token replaces the one sent when present; otherwise the sent token is kept. This
// answer carries no characters list, so that field stays empty until the accounts refresh fills
// it.
std::optional<UserSession> AccountService::fetchLauncherSessionWithContext(const core::Context& ctx,
                                                                           std::string_view token) {
  auto ex = send(ctx, panel::kSessionEndpoint, std::nullopt, token);
  if (!ex) return std::nullopt;
  auto answer = panel::decodeAnswerObject(ex->response);
  if (!answer || !flagOf(*answer, "success")) return std::nullopt;
  const json user = objectOf<json>(*answer, "user");
  UserSession s;
  s.isLoggedIn = true;
  s.token = core::trim(textOf(*answer, "token"));
  if (s.token.empty()) s.token = std::string(token);
  s.userName = textOf(user, "name");
  s.userID = numberOf(user, "id");
  s.character = objectOf<CharacterInfo>(user, "character");
  s.secUsers = listOf<LinkedAccount>(user, "sec_users");
  return s;
}

// The panel is told first and its answer is ignored, so logout also works offline. All guarded
// state is then cleared together, and the file is removed with an error code, so a missing file
// raises no error.
void AccountService::Logout() {
  const std::string token = core::trim(current().token);
  if (!token.empty()) {
    (void)send(deps_.life.withTimeout(6s), panel::kLogoutEndpoint, std::nullopt, token);
  }
  {
    std::lock_guard lock(mu_);
    session_ = {};
    pendingChallenge_.clear();
    captchaKey_.clear();
  }
  std::error_code ec;
  std::filesystem::remove(sessionFilePath(), ec);
  emitAuthStateChanged();
}

}  // namespace corvane::account
