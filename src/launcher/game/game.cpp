/*
 * GameLauncher starts game clients, follows them as sessions and replays saved groups of logins
 * (presets). Page operations and page events both lead to StartGame or AutoLogin. These find the
 * client executable, write the splash handoff, start the process without the launcher's own
 * variables, and register a session. They then spawn one task that looks for the window's real
 * owner process and one that watches the process until it ends. start() sets the event sink and
 * lifetime that these paths use, so it must run first. stop() saves the preset snapshot, may end
 * auto-login sessions and joins the tasks.
 */
#include "launcher/game/game.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "core/path_text.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "launcher/game/command.h"
#include "launcher/game/focus.h"
#include "launcher/logs/logs.h"
#include "launcher/panel/endpoints.h"
#include "launcher/panel/json_fields.h"
#include "launcher/paths/data_root.h"
#include "launcher/subsystem/events.h"
#include "platform/process.h"
#include "shell/bridge.h"

namespace corvane::game {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The launcher's configuration and secrets stay with the launcher: the client
// (and anything it starts) never sees them in its environment.
const std::vector<std::string> kNotForTheClient = {
    "LAUNCHER_CLIENT_KEY",  "PANEL_URL",         "UPDATE_SERVER_URL",
    "PANEL_TLS_PIN_SHA256", "UPDATE_PUBLIC_KEY", "CORVANE_DEVPANEL_CLIENT_KEY"};

// The watcher checks every 2 s and the poller prunes every 1 s. The owner search tries 20 times,
// 500 ms apart (about 10 s), and preset logins start 4 s apart.
constexpr auto kWatchPeriod = 2s;
constexpr auto kPollPeriod = 1s;
constexpr int kOwnerAttempts = 20;
constexpr auto kOwnerWait = 500ms;
constexpr auto kPresetSpacing = 4s;

// Only the first "%d" is replaced; e.g. "%d sessões" with 3 gives "3 sessões".
std::string withCount(std::string text, int count) {
  if (const auto at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, std::to_string(count));
  return text;
}

// A localised text, or `fallback` when the catalogue has none.
std::string orFallback(const std::string& text, const char* fallback) {
  // An empty text, or one still starting with "launcher.", counts as missing from the catalogue.
  return text.empty() || text.starts_with("launcher.") ? fallback : text;
}

}  // namespace

GameLauncher::GameLauncher(GameDeps deps)
    : deps_(std::move(deps)),
      presets_([] { return paths::launcherDataFile("session_preset.json"); }) {}

GameLauncher::~GameLauncher() { stop(); }

bool GameLauncher::signedIn(std::string* user) const {
  const account::UserSession s = deps_.accounts.current();
  // The user name is optional output and is trimmed. The login flag is returned even when the name
  // is empty.
  if (user != nullptr) *user = core::trim(s.userName);
  return s.isLoggedIn;
}

// --- the client ---------------------------------------------------------------------------

core::Result<GameLauncher::ClientLaunch> GameLauncher::clientExecutable(const char* who) {
  const auto paths = client_folder::GameClient64Paths(deps_.layout);
  std::error_code ec;
  // The error_code form of exists does not throw, so the check below can tell "not there" apart
  // from other failures.
  const bool present = fs::exists(paths.path, ec);
  // Only "not there" stops the start; another failure of the check lets the
  // system's own start say what is wrong.
  if (!present && (!ec || ec == std::errc::no_such_file_or_directory)) {
    logs::appTrace(fmt::format("{}: exe not found {}", who, core::pathToUtf8(paths.path)));
    return core::fail(t("launcher.status_error_game_not_found"));
  }
  return ClientLaunch{paths.path, paths.folder};
}

core::Result<std::int64_t> GameLauncher::startClient(const ClientLaunch& launch,
                                                     std::vector<std::string> args) {
  auto start =
      platform::prepareProgramStart({launch.exe, std::move(args), launch.folder, kNotForTheClient});
  // A failed preparation returns its error unchanged, so callers test CompatibilityLayerMissing
  // the same way whether preparation or the start itself failed.
  if (!start) return core::fail(start.error());
  return platform::startProcess(*start);
}

std::string GameLauncher::StartGame(const std::string& serverText) {
  auto launch = clientExecutable("StartGame");
  // Operations answer with a message text, and an empty text means success.
  if (!launch) return launch.error().message();
  const std::string server = serverNameOf(serverText);
  auto args = plainStartArguments(server, logs::IsDebugEnabled());
  (void)writeKtacHandoff(
      paths::dataFolder(),
      {deps_.remote.appDisplayName(),
       orFallback(t("launcher.ktac_splash_start_highlight"), "Iniciando KTAC..."),
       orFallback(t("launcher.ktac_splash_start_status"), "Conectando ao painel..."), 15});
  client_folder::ensureGameClientLayout(deps_.layout, deps_.seed);
  logs::appTrace(fmt::format("StartGame exe={} area={} args={}", core::pathToUtf8(launch->exe),
                             core::quote(server), argumentsForLog(args)));
  auto pid = startClient(*launch, std::move(args));
  if (!pid) {
    logs::appTrace("StartGame erro: " + pid.error().message());
    if (core::is(pid.error(), platform::CompatibilityLayerMissing))
      return t("launcher.error_wine_missing");
    return "Erro ao iniciar processo: " + pid.error().message();
  }
  std::string user;
  // Without a signed-in user, the session is kept under "__local__", with "(jogo)" and "unk" as
  // its character and icon.
  const std::string account = signedIn(&user) && !user.empty() ? user : "__local__";
  deps_.sessions.registerSession(account, "(jogo)", *pid, "unk", false);
  // The session is registered before the two tasks are spawned, so both act on an existing entry
  // for this account.
  resolveGameSessionPID(account, "(jogo)", "unk", *pid);
  watchGameProcess(account, *pid);
  emitGameSessionsChanged();
  return "";
}

void GameLauncher::RequestAutoLogin(const std::string& account, const std::string& serverText,
                                    const std::string& role) {
  logs::writeUILog(
      logs::kSourceAutoLogin,
      fmt::format("RequestAutoLogin ENTER user={} role={} server={} autologin={}", account,
                  core::quote(role), core::quote(serverText), deps_.remote.isAutologinEnabled()));
  // The lambda captures copies of the texts, so the task does not depend on the caller's strings.
  // Its outcome reaches the page only as auto-login success or error events.
  tasks_.spawn("auto-login", [this, account, serverText, role] {
    logs::appTrace(fmt::format("RequestAutoLogin user={} role={} server={}", account,
                               core::quote(role), core::quote(serverText)));
    // With the event sink closed the login is not tried, since its outcome could not be reported.
    if (!events_->isOpen()) {
      logs::writeUILog(logs::kSourceAutoLogin, "RequestAutoLogin abort: ctx nil");
      return;
    }
    if (std::string r = AutoLogin(account, serverText, role); !r.empty()) {
      logs::writeUILog(logs::kSourceAutoLogin, "AutoLogin error: " + r);
      events_->emit(launcher::events::kAutoLoginError, json::array({r}));
    } else {
      logs::writeUILog(logs::kSourceAutoLogin, "AutoLogin ok user=" + account);
      events_->emit(launcher::events::kAutoLoginSuccess, json::array({account}));
    }
  });
}

std::string GameLauncher::AutoLogin(const std::string& account, const std::string& serverText,
                                    const std::string& role) {
  const std::string line = fmt::format("AutoLogin user={} role={} server={}", account,
                                       core::quote(role), core::quote(serverText));
  logs::writeUILog(logs::kSourceAutoLogin, line);
  logs::appTrace(line);
  auto launch = clientExecutable("AutoLogin");
  if (!launch) return launch.error().message();
  // The local checks run first (sign-in, remote switch, permission for the account, a session
  // already online), and only after them is a token requested.
  if (!signedIn()) return t("launcher.error_auth_required");
  if (!deps_.remote.isAutologinEnabled()) return t("launcher.error_autologin_disabled");
  if (!deps_.accounts.canPlayAs(account)) return t("launcher.error_security_login");
  if (deps_.sessions.isAccountOnline(account)) return t("launcher.error_account_already_online");
  // A Windows client needs Wine here: say so before a token is spent.
  if (auto layer = platform::prepareProgramStart({launch->exe, {}, {}, {}}); !layer)
    return t("launcher.error_wine_missing");
  client_folder::ensureGameClientLayout(deps_.layout, deps_.seed);

  auto token = fetchGameLoginToken(account);
  // The panel's reason follows the localised prefix, so the player sees both.
  if (!token) return t("launcher.error_autologin_token") + ": " + token.error().message();
  const std::string server = serverNameOf(serverText);
  auto args = autoLoginArguments(account, *token, role, server, logs::IsDebugEnabled());
  (void)writeKtacHandoff(paths::dataFolder(), {deps_.remote.appDisplayName(), "Iniciando KTAC...",
                                               "Autenticando personagem...", 20});
  // The trimmed role serves both as the window-title search text and as the preset's character; an
  // empty role registers as "(sem personagem)".
  const std::string character = core::trim(role);
  const std::string icon = deps_.accounts.lookupCharacterIcon(account, character);
  logs::appTrace(fmt::format("AutoLogin start exe={} args={}", core::pathToUtf8(launch->exe),
                             argumentsForLog(args)));
  auto pid = startClient(*launch, std::move(args));
  if (!pid) {
    logs::appTrace("AutoLogin erro: " + pid.error().message());
    if (core::is(pid.error(), platform::CompatibilityLayerMissing))
      return t("launcher.error_wine_missing");
    return "Erro ao iniciar: " + pid.error().message();
  }
  const std::string shown = character.empty() ? "(sem personagem)" : character;
  deps_.sessions.registerSession(account, shown, *pid, icon, true);
  resolveGameSessionPID(account, shown, icon, *pid);
  watchGameProcess(account, *pid);
  // The preset is recorded only after a successful start, so failed logins never enter it.
  recordSessionPreset(account, character, serverText);
  logs::writeUILog(
      logs::kSourceAutoLogin,
      fmt::format("session registered account={} char={} pid={}", account, shown, *pid));
  emitGameSessionsChanged();
  return "";
}

// The panel answers a fresh challenge with a token and a grant signed with the
// client key; only a grant that answers this very challenge, for this account,
// unexpired, is taken. The request ends with the launcher: a shutdown does not
// wait for a panel that is slow to answer.
core::Result<std::string> GameLauncher::fetchGameLoginToken(const std::string& account) {
  std::string challenge;
  // 16 random bytes give a 32-character hex challenge.
  if (auto bytes = crypto::randomBytes(16)) challenge = crypto::toHex(*bytes);
  const json body{
      {"username", account}, {"challenge", challenge}, {"lang", deps_.language.GetCurrentLang()}};
  auto req = deps_.panel.newPanelRequest(panel::kGameTokenEndpoint.method,
                                         panel::kGameTokenEndpoint.path, body.dump());
  if (!req) return core::fail(req.error());
  // The request carries the launcher user's own session token.
  req->headers.set("Authorization", "Bearer " + deps_.accounts.current().token);
  auto res = deps_.panel.doPanelRequest(life_, *req, panel::kGameTokenEndpoint);
  // Any transport failure becomes this one message, and the underlying error is not kept.
  if (!res) return core::fail("conexão com painel");
  const auto decoded = panel::decodeAnswerObject(*res);
  if (!decoded) return core::fail(core::Error("resposta inválida", decoded.error()));
  const json& answer = *decoded;
  const std::string token = panel::textOf(answer, "pwd_token");
  // A success flag without a token falls through to the message branch. A token whose grant fails
  // verification is refused outright.
  if (panel::flagOf(answer, "success") && !token.empty()) {
    if (panel::VerifyGameGrant(
            deps_.panel.config().clientKey(), challenge, panel::textOf(answer, "username"), token,
            panel::numberOf(answer, "expires_at"), panel::textOf(answer, "signature")))
      return token;
    return core::fail("grant de login inválido");
  }
  if (std::string message = panel::textOf(answer, "message"); !message.empty())
    return core::fail(std::move(message));
  return core::fail("token negado");
}

// --- following the clients ------------------------------------------------------------------

void GameLauncher::emitGameSessionsChanged() {
  // The whole session list is sent as the event's single argument. The optional callback tells
  // another part of the launcher as well.
  events_->emit(launcher::events::kGameSessionChanged, json::array({json(deps_.sessions.list())}));
  if (deps_.sessionsChanged) deps_.sessionsChanged();
}

// The watcher follows the process it started. When that process ends, the
// account's entry goes, unless by then the entry follows another process that
// still runs (a newer start of the account, or the window's owner found after
// the start): that client is still in game. The page hears of an ended client
// once, from the watcher or from the poller, whichever drops it.
void GameLauncher::watchGameProcess(const std::string& account, std::int64_t pid) {
  tasks_.spawn("game-watch", [this, account, pid] {
    // sleepFor returning false ends the loop, so a shutdown stops the watcher without touching the
    // session.
    while (life_.sleepFor(kWatchPeriod)) {
      if (platform::processRunning(pid)) continue;
      if (deps_.sessions.unregisterEnded(account, pid)) emitGameSessionsChanged();
      return;
    }
  });
}

void GameLauncher::resolveGameSessionPID(const std::string& account, const std::string& character,
                                         const std::string& classIcon, std::int64_t pid) {
  if (pid <= 0) return;
  tasks_.spawn("game-window-owner", [this, account, character, classIcon, pid] {
    // A try that finds no window retries, but the first window found ends the search, whether or
    // not its owner differs.
    for (int attempt = 0; attempt < kOwnerAttempts; ++attempt) {
      if (!life_.sleepFor(kOwnerWait)) return;
      if (!platform::processRunning(pid)) return;
      auto window = findBestGameWindow(platform::processTreePIDs(pid), character);
      if (!window) continue;
      const std::int64_t owner = platform::windowOwnerPid(*window);
      // An owner equal to pid needs no change, and an owner of 0 is not used. Re-registering
      // points the entry at the owner process, so the watcher of pid no longer drops it.
      if (owner != 0 && owner != pid) {
        deps_.sessions.registerSession(account, character, owner, classIcon, false);
        emitGameSessionsChanged();
        logs::writeUILog(logs::kSourceAutoLogin,
                         fmt::format("session pid updated account={} pid={}", account, owner));
      }
      return;
    }
  });
}

std::string GameLauncher::KillGameSession(const std::string& account) {
  if (!deps_.sessions.kill(account)) return t("launcher.error_session_not_found");
  emitGameSessionsChanged();
  return t("launcher.msg_session_closed");
}

std::string GameLauncher::KillAllGameSessions() {
  // The snapshot is taken before the kill, while the sessions are still listed.
  persistSessionPresetSnapshot();
  const int count = deps_.sessions.killAll();
  emitGameSessionsChanged();
  // The Portuguese catalogue has no text for this one: the player gets a
  // sentence, never the key.
  if (count == 0) return orFallback(t("launcher.msg_no_active_sessions"), "Nenhuma sessão ativa.");
  return withCount(t("launcher.msg_sessions_closed"), count);
}

// --- the preset -------------------------------------------------------------------------------

void GameLauncher::recordSessionPreset(const std::string& account, const std::string& character,
                                       const std::string& serverText) {
  std::string user;
  // Nothing is recorded without a signed-in launcher user or with a blank account. The preset
  // belongs to the launcher user and holds the account as an entry.
  if (!signedIn(&user) || core::trim(account).empty() || user.empty()) return;
  (void)presets_.record(user, account, character,
                        deps_.accounts.lookupCharacterIcon(account, character), serverText);
}

void GameLauncher::persistSessionPresetSnapshot() {
  if (!signedIn()) return;
  for (const GameSessionInfo& s : deps_.sessions.list())
    recordSessionPreset(s.account, s.character, presets_.read().server);
}

SessionPresetInfo GameLauncher::GetSessionPresetInfo() {
  std::string user;
  if (!signedIn(&user) || !deps_.remote.isAutologinEnabled()) return {};
  const SessionPreset p = presets_.read();
  // The preset counts only for the user who saved it, compared case-folded, so another user sees
  // no preset.
  if (core::foldCase(core::trim(p.mainUser)) != core::foldCase(user) || p.entries.empty())
    return {};
  const int count = static_cast<int>(p.entries.size());
  return {true, count, withCount(t("launcher.preset_description"), count), p.server};
}

std::string GameLauncher::ApplySessionPreset(const std::string& serverText) {
  std::string user;
  if (!signedIn(&user)) return t("launcher.error_auth_required");
  if (!deps_.remote.isAutologinEnabled()) return t("launcher.error_autologin_disabled");
  SessionPreset preset = presets_.read();
  if (core::foldCase(core::trim(preset.mainUser)) != core::foldCase(user) || preset.entries.empty())
    return t("launcher.preset_empty");
  std::string server = core::trim(serverText);
  // The server falls back to the preset's own; with neither, the player is asked to choose one.
  if (server.empty()) server = core::trim(preset.server);
  if (server.empty()) return t("launcher.msg_select_server");
  bool idle = false;
  // The swap from false to true lets only one apply run at a time. A second call gets preset_busy
  // until the task clears the flag.
  if (!applying_.compare_exchange_strong(idle, true)) return t("launcher.preset_busy");
  tasks_.spawn("preset-apply", [this, server, preset = std::move(preset)]() mutable {
    applySessionPresetAsync(server, std::move(preset));
    applying_ = false;
  });
  return t("launcher.preset_started");
}

void GameLauncher::applySessionPresetAsync(const std::string& server, SessionPreset preset) {
  int started = 0;
  for (std::size_t i = 0; i < preset.entries.size(); ++i) {
    // Each login after the first waits 4 s. A shutdown during the wait ends the run early, and
    // kPresetApplied is then not sent.
    if (i > 0 && !life_.sleepFor(kPresetSpacing)) return;
    const SessionPresetEntry& e = preset.entries[i];
    if (deps_.sessions.isAccountOnline(e.account)) continue;
    // AutoLogin runs synchronously on this task, so the clients start one after another.
    if (std::string r = AutoLogin(e.account, server, e.character); r.empty()) {
      ++started;
      events_->emit(launcher::events::kAutoLoginSuccess, json::array({e.account}));
    } else {
      events_->emit(launcher::events::kAutoLoginError, json::array({r}));
    }
  }
  // The count covers only the logins that succeeded.
  events_->emit(launcher::events::kPresetApplied, json::array({started}));
}

// --- the subsystem ----------------------------------------------------------------------------

void GameLauncher::registerOperations(launcher::OperationTable& ops) {
  using shell::operationOf;
  using S = std::string;
  // Each entry maps a page operation name to a member. RequestAutoLogin returns nothing because
  // its outcome arrives as events.
  ops.add("StartGame", operationOf<S, S>([this](const S& server) { return StartGame(server); }));
  ops.add("RequestAutoLogin",
          operationOf<void, S, S, S>(
              [this](const S& a, const S& s, const S& r) { RequestAutoLogin(a, s, r); }));
  ops.add("AutoLogin", operationOf<S, S, S, S>([this](const S& a, const S& s, const S& r) {
            return AutoLogin(a, s, r);
          }));
  ops.add("GetGameSessions", [this](const shell::Json&) { return shell::Json(GetGameSessions()); });
  ops.add("HasActiveGameSessions", operationOf<bool>([this] { return HasActiveGameSessions(); }));
  ops.add("KillGameSession",
          operationOf<S, S>([this](const S& account) { return KillGameSession(account); }));
  ops.add("KillAllGameSessions", operationOf<S>([this] { return KillAllGameSessions(); }));
  ops.add("GetSessionPresetInfo",
          [this](const shell::Json&) { return shell::Json(GetSessionPresetInfo()); });
  ops.add("ApplySessionPreset",
          operationOf<S, S>([this](const S& server) { return ApplySessionPreset(server); }));
}

void GameLauncher::start(launcher::EventSink& events, const core::Context& life) {
  // life_ and events_ are set before the handlers and the poller are installed, since both use
  // them at once.
  life_ = life;
  events_ = &events;
  started_ = true;
  events.on(launcher::events::kClientTrace, [](const shell::Json& args) {
    // Only a first argument that is a text is logged; other payloads are ignored.
    if (args.is_array() && !args.empty() && args[0].is_string())
      logs::ClientTrace(args[0].get<std::string>());
  });
  events.on(launcher::events::kAutoLogin, [this](const shell::Json& args) {
    const AutoLoginRequest r = parseAutoLoginPayload(args);
    logs::appTrace("event launcher-auto-login user=" + r.account + " server=" + r.server +
                   " role=" + r.role);
    // An event without an account is answered with the security-login error instead of a start.
    if (!r.account.empty()) {
      RequestAutoLogin(r.account, r.server, r.role);
    } else {
      events_->emit(launcher::events::kAutoLoginError,
                    json::array({t("launcher.error_security_login")}));
    }
  });
  events.on(launcher::events::kStartGame, [this](const shell::Json& args) {
    const std::string server = parseStartGamePayload(args);
    logs::appTrace("event launcher-start-game server=" + server);
    // An empty server asks the player to select one, and StartGame is not called.
    if (server.empty()) {
      events_->emit(launcher::events::kGameStartError,
                    json::array({t("launcher.msg_select_server")}));
    } else if (std::string r = StartGame(server); !r.empty()) {
      events_->emit(launcher::events::kGameStartError, json::array({r}));
    } else {
      events_->emit(launcher::events::kGameStartSuccess, json::array());
    }
  });
  // Every second, dead sessions are pruned. The page is told only when the sink is open and
  // something was removed.
  poller_ = std::make_unique<core::Ticker>(life, kPollPeriod, [this] {
    if (events_->isOpen() && deps_.sessions.pruneDead()) emitGameSessionsChanged();
  });
}

void GameLauncher::stop() {
  // The poller stops first so it cannot emit during the rest of the shutdown.
  if (poller_) poller_->stop();
  // The exchange runs the shutdown work once, even though the destructor calls stop again.
  if (std::exchange(started_, false)) {
    persistSessionPresetSnapshot();
    std::string user;
    // Plain starts are left running. Sessions started by auto-login are ended only when auto-login
    // is on and a user is signed in.
    if (deps_.remote.isAutologinEnabled() && signedIn(&user)) deps_.sessions.killAutologinOnly();
  }
  // The tasks are joined last, after the snapshot and the kills, so none keeps running on this
  // object.
  tasks_.joinAll();
}

}  // namespace corvane::game
