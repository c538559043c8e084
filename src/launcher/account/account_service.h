#pragma once
// The panel user's session: sign-in with its second factor and captcha, the
// remembered session and its check with the panel, logout, and the linked game
// accounts. One lock guards the current session, the pending second-factor
// challenge and the remembered captcha key; no request is made while holding it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "launcher/account/records.h"
#include "launcher/account/session_file.h"
#include "launcher/panel/panel_request.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::account {

// Result texts of the sign-in operations.
inline constexpr std::string_view kResultOK = "OK";
inline constexpr std::string_view kResultRequires2FA = "REQUIRES_2FA";
inline constexpr std::string_view kResultRequiresTurnstile = "REQUIRES_TURNSTILE";
inline constexpr std::string_view kResultConnectionError = "Erro de conexão com o servidor.";
inline constexpr std::string_view kResultBadResponse = "Erro ao processar resposta do servidor.";
inline constexpr std::string_view kResult2FAExpired = "Sessão 2FA expirada. Faça login novamente.";
inline constexpr std::string_view kResultSaveFailed = "Erro ao salvar sessão.";

// The icon name of a class icon text: trimmed, lower case, without ".png"; "unk"
// when empty.
std::string iconName(std::string_view classIcon);

struct AccountDeps {
  panel::PanelConnection& panel;
  std::function<SessionKeys()> keys;                        // how session.dat is sealed
  std::function<std::string()> currentLang;                 // for the accounts request
  std::function<void(const PublicSession&)> emitAuthState;  // "auth-state-changed"
  std::function<void(std::string_view)> preloadLog;         // the start-up pipeline's log
  // The launcher's life: every request derives from it, so a shutdown ends the
  // requests in flight.
  core::Context life = core::Context::background();
};

// The account subsystem: sign-in, the session and the linked accounts.
class AccountService final : public launcher::Subsystem {
 public:
  explicit AccountService(AccountDeps deps);

  std::string_view name() const override { return "account"; }
  void registerOperations(launcher::OperationTable& ops) override;

  // Sign-in (results as the constants above, or the panel's message).
  std::string AuthLogin(std::string_view user, std::string_view password, bool remember,
                        std::string_view captchaToken);
  std::string AuthVerify2FA(std::string_view code, bool remember);
  std::string finishLauncherLogin(std::string token, std::string userName, std::int64_t userID,
                                  std::vector<LinkedAccount> linked, CharacterInfo character,
                                  bool remember);
  // The captcha site key the panel sent with its last captcha demand.
  std::string rememberedCaptchaKey() const;

  // Session.
  bool TryAutoLogin();
  // The start-up pipeline's session step: the saved session becomes the
  // current one (an unreadable or missing file leaves nobody signed in); a
  // signed-in one is checked with the panel (a fresh answer replaces it and is
  // saved) and its linked accounts refreshed. Panel failures leave the session
  // as loaded; only the end of `ctx` is an error.
  core::Status restoreSession(const core::Context& ctx);
  std::optional<UserSession> fetchLauncherSessionWithContext(const core::Context& ctx,
                                                             std::string_view token);
  std::optional<UserSession> fetchLauncherSession(std::string_view token);
  PublicSession GetSessionData() const;
  void Logout();
  void emitAuthStateChanged();
  UserSession current() const;
  void setCurrent(UserSession s);

  // Linked accounts.
  bool refreshAccountsFromAPIContext(const core::Context& ctx);
  bool RefreshAccountsFromAPI();
  bool canPlayAs(std::string_view account) const;
  std::string lookupCharacterIcon(std::string_view account, std::string_view character) const;

 private:
  // A signed request and its whole answer; nothing when it could not be sent.
  struct Exchange {
    net::Request request;
    net::Response response;
  };
  // A request to the endpoint's path followed by `query`, with the bearer token
  // when one is given.
  std::optional<Exchange> send(const core::Context& ctx, const panel::Endpoint& endpoint,
                               std::optional<std::string> body, std::string_view bearer,
                               std::string_view query = {});
  std::string finishFromUser(const nlohmann::json& answer, bool remember);

  AccountDeps deps_;
  mutable std::mutex mu_;
  UserSession session_;           // guarded by mu_
  std::string pendingChallenge_;  // guarded by mu_
  std::string captchaKey_;        // guarded by mu_
};

}  // namespace corvane::account
