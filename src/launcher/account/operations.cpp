// The account subsystem's bound operations.
#include "launcher/account/account_service.h"
#include "shell/bridge.h"

namespace corvane::account {

// Each page-callable name is bound to a lambda that captures this, so the table must not be used
// after the service is gone. The operationOf arguments give the result type first, then the
// argument types in call order.
void AccountService::registerOperations(launcher::OperationTable& ops) {
  ops.add("AuthLogin", shell::operationOf<std::string, std::string, std::string, bool, std::string>(
                           [this](const std::string& user, const std::string& password,
                                  bool remember, const std::string& captcha) {
                             return AuthLogin(user, password, remember, captcha);
                           }));
  ops.add("AuthVerify2FA", shell::operationOf<std::string, std::string, bool>(
                               [this](const std::string& code, bool remember) {
                                 return AuthVerify2FA(code, remember);
                               }));
  ops.add("TryAutoLogin", shell::operationOf<bool>([this] { return TryAutoLogin(); }));
  // Registered as a raw handler: its argument is ignored and only the token-free public view is
  // returned.
  ops.add("GetSessionData", [this](const shell::Json&) { return shell::Json(GetSessionData()); });
  ops.add("Logout", shell::operationOf<void>([this] { Logout(); }));
  ops.add("RefreshAccountsFromAPI",
          shell::operationOf<bool>([this] { return RefreshAccountsFromAPI(); }));
}

}  // namespace corvane::account
