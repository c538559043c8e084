// Sign-in with user name and password, the captcha demand and the second factor.
#include "core/text.h"
#include "launcher/account/account_service.h"
#include "launcher/panel/endpoints.h"
#include "launcher/panel/json_fields.h"

namespace corvane::account {
using nlohmann::json;
using panel::flagOf;
using panel::listOf;
using panel::numberOf;
using panel::objectOf;
using panel::textOf;

AccountService::AccountService(AccountDeps deps) : deps_(std::move(deps)) {}

// The query is appended to the endpoint's path, and the bearer header is set only for a non-empty
// token. Returns nullopt when the request cannot be built or sent. The request is kept beside the
// response so that AuthLogin can log a failure with it.
std::optional<AccountService::Exchange> AccountService::send(const core::Context& ctx,
                                                             const panel::Endpoint& endpoint,
                                                             std::optional<std::string> body,
                                                             std::string_view bearer,
                                                             std::string_view query) {
  auto req = deps_.panel.newPanelRequest(
      endpoint.method, std::string(endpoint.path) + std::string(query), std::move(body));
  if (!req) return std::nullopt;
  if (!bearer.empty()) req->headers.set("Authorization", "Bearer " + std::string(bearer));
  auto res = deps_.panel.doPanelRequest(ctx, *req, endpoint);
  if (!res) return std::nullopt;
  return Exchange{std::move(*req), std::move(*res)};
}

// The key is read under mu_ because AuthLogin may replace it from another thread.
std::string AccountService::rememberedCaptchaKey() const {
  std::lock_guard lock(mu_);
  return captchaKey_;
}

// Reads the token from the answer, and the name, id, sec_users and character from its user object.
// The account list is refreshed only after an OK finish, and the refresh's result does not change
// what is returned.
std::string AccountService::finishFromUser(const json& answer, bool remember) {
  const json user = objectOf<json>(answer, "user");
  std::string result =
      finishLauncherLogin(textOf(answer, "token"), textOf(user, "name"), numberOf(user, "id"),
                          listOf<LinkedAccount>(user, "sec_users"),
                          objectOf<CharacterInfo>(user, "character"), remember);
  if (result == kResultOK) (void)RefreshAccountsFromAPI();
  return result;
}

std::string AccountService::AuthLogin(std::string_view user, std::string_view password,
                                      bool remember, std::string_view captchaToken) {
  // The captcha token is trimmed before it is sent, and the device fingerprint goes with every
  // login.
  const json body{{"user", user},
                  {"password", password},
                  {"turnstile_token", core::trim(captchaToken)},
                  {"device_fingerprint", panel::DeviceID()}};
  // No bearer is sent. The request runs under the launcher's life, so a shutdown ends it.
  auto ex = send(deps_.life, panel::kLoginEndpoint, body.dump(), "");
  if (!ex) return std::string(kResultConnectionError);
  // When the panel's failure log returns a line, that line is also sent to the preload log, if one
  // was given.
  if (auto line =
          deps_.panel.logPanelAuthFailure(ex->request.method, panel::kLoginEndpoint.path,
                                          ex->response.status, ex->response.body, ex->request)) {
    if (deps_.preloadLog) deps_.preloadLog(*line);
  }
  auto answer = panel::decodeAnswerObject(ex->response);
  if (!answer) return std::string(kResultBadResponse);

  // The answer is checked in this order: second factor, then captcha, then success. Anything else
  // returns the panel's message text as the result.
  if (flagOf(*answer, "requires_2fa")) {
    std::lock_guard lock(mu_);
    pendingChallenge_ = textOf(*answer, "challenge_token");
    return std::string(kResultRequires2FA);
  }
  if (flagOf(*answer, "requires_turnstile")) {
    // A blank or missing site key leaves the previously remembered key in place.
    if (std::string key = core::trim(textOf(*answer, "turnstile_site_key")); !key.empty()) {
      std::lock_guard lock(mu_);
      captchaKey_ = std::move(key);
    }
    return std::string(kResultRequiresTurnstile);
  }
  if (flagOf(*answer, "success")) return finishFromUser(*answer, remember);
  return textOf(*answer, "message");
}

std::string AccountService::AuthVerify2FA(std::string_view code, bool remember) {
  std::string challenge;
  {
    std::lock_guard lock(mu_);
    // The challenge is copied under the lock, and the lock is released before the network call.
    challenge = pendingChallenge_;
  }
  // With no pending challenge, the call reports the code as expired without contacting the panel.
  if (challenge.empty()) return std::string(kResult2FAExpired);
  const json body{{"challenge_token", challenge}, {"code", core::trim(code)}};
  auto ex = send(deps_.life, panel::kTwoFactorEndpoint, body.dump(), "");
  if (!ex) return std::string(kResultConnectionError);
  auto answer = panel::decodeAnswerObject(ex->response);
  if (!answer) return std::string(kResultBadResponse);
  if (!flagOf(*answer, "success"))
    return textOf(*answer, "message");  // the challenge stays for another code
  {
    std::lock_guard lock(mu_);
    // The challenge is cleared only after success, so it cannot complete a second login.
    pendingChallenge_.clear();
  }
  return finishFromUser(*answer, remember);
}

std::string AccountService::finishLauncherLogin(std::string token, std::string userName,
                                                std::int64_t userID,
                                                std::vector<LinkedAccount> linked,
                                                CharacterInfo character, bool remember) {
  UserSession s;
  s.isLoggedIn = true;
  s.token = std::move(token);
  s.userName = std::move(userName);
  s.userID = userID;
  s.character = std::move(character);
  s.secUsers = std::move(linked);
  // The session becomes current before the save. A failed save therefore still leaves the user
  // signed in, while kResultSaveFailed is returned.
  setCurrent(s);
  if (remember && !saveSessionToFile(s, deps_.keys())) return std::string(kResultSaveFailed);
  return std::string(kResultOK);
}

}  // namespace corvane::account
