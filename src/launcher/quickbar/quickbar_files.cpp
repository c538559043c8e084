#include "launcher/quickbar/quickbar_files.h"

#include <mutex>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/json_number.h"
#include "core/path_text.h"
#include "launcher/paths/data_root.h"
#include "platform/files.h"

namespace corvane::quickbar {
namespace fs = std::filesystem;
using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

// One per process, held for the whole of each file operation.
std::mutex& fileMu() {
  static std::mutex mu;
  return mu;
}

// The most any of the three files holds: the state of some hundreds of running
// clients fits many times over. Anything larger is not one of our records and
// counts as corrupt, without being read further than that.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Every read goes through here: only a regular file (a FIFO or a device in its
// place would hold the file lock, and with it the launcher, for good), and
// never more than a record can be.
core::Result<std::string> readRecord(const fs::path& path) {
  return platform::readRegularFile(path, kMaxFileBytes);
}

// A record that does not match its form: the reader's decoding error.
struct DecodeError {
  std::string what;
};

std::string text(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (!it->is_string()) throw DecodeError{std::string(key) + ": texto esperado"};
  return it->get<std::string>();
}

bool flag(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw DecodeError{std::string(key) + ": booleano esperado"};
  return it->get<bool>();
}

std::int64_t whole(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  const auto n = core::integerOf(*it);
  if (!n) throw DecodeError{std::string(key) + ": número inteiro esperado"};
  return *n;
}

json parseObject(const std::string& bytes) {
  json j = json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw DecodeError{"JSON inválido"};
  return j;
}

game::GameSessionInfo sessionOf(const json& o) {
  if (!o.is_object()) throw DecodeError{"sessions: objeto esperado"};
  game::GameSessionInfo s;
  s.account = text(o, "account");
  s.character = text(o, "character");
  s.pid = whole(o, "pid");
  s.online = flag(o, "online");
  s.classIcon = text(o, "class_icon");
  return s;
}

QuickBarState stateOf(const json& o) {
  QuickBarState s;
  s.visible = flag(o, "visible");
  s.activeAccount = text(o, "active_account");
  if (const auto it = o.find("sessions"); it != o.end() && !it->is_null()) {
    if (!it->is_array()) throw DecodeError{"sessions: lista esperada"};
    for (const auto& e : *it) s.sessions.push_back(sessionOf(e));
  }
  return s;
}

QuickBarPrefs prefsOf(const json& o) {
  QuickBarPrefs p;
  p.collapsed = flag(o, "collapsed");
  p.userHidden = flag(o, "user_hidden");
  p.x = whole(o, "x");
  p.y = whole(o, "y");
  p.minimized = flag(o, "minimized");
  p.orientation = text(o, "orientation");
  p.activeLayout = text(o, "active_layout");
  p.collapsedH = flag(o, "collapsed_h");
  p.collapsedV = flag(o, "collapsed_v");
  p.hiddenH = flag(o, "hidden_h");
  p.hiddenV = flag(o, "hidden_v");
  p.xH = whole(o, "x_h");
  p.yH = whole(o, "y_h");
  p.xV = whole(o, "x_v");
  p.yV = whole(o, "y_v");
  return p;
}

ordered sessionJSON(const game::GameSessionInfo& s) {
  // The registry's own form and key order.
  ordered o;
  o["account"] = s.account;
  o["character"] = s.character;
  o["pid"] = s.pid;
  o["online"] = s.online;
  o["class_icon"] = s.classIcon;
  return o;
}

ordered stateJSON(const QuickBarState& s, bool stopped) {
  ordered o;
  o["visible"] = s.visible;
  if (!s.activeAccount.empty()) o["active_account"] = s.activeAccount;
  if (stopped) {
    o["sessions"] = nullptr;
  } else {
    o["sessions"] = ordered::array();
    for (const auto& e : s.sessions) o["sessions"].push_back(sessionJSON(e));
  }
  return o;
}

ordered prefsJSON(const QuickBarPrefs& p) {
  ordered o;
  o["collapsed"] = p.collapsed;
  o["user_hidden"] = p.userHidden;
  o["x"] = p.x;
  o["y"] = p.y;
  if (p.minimized) o["minimized"] = true;
  if (!p.orientation.empty()) o["orientation"] = p.orientation;
  if (!p.activeLayout.empty()) o["active_layout"] = p.activeLayout;
  if (p.collapsedH) o["collapsed_h"] = true;
  if (p.collapsedV) o["collapsed_v"] = true;
  if (p.hiddenH) o["hidden_h"] = true;
  if (p.hiddenV) o["hidden_v"] = true;
  if (p.xH != 0) o["x_h"] = p.xH;
  if (p.yH != 0) o["y_h"] = p.yH;
  if (p.xV != 0) o["x_v"] = p.xV;
  if (p.yV != 0) o["y_v"] = p.yV;
  return o;
}

// Under the file lock: the folder, then the whole file replaced. Texts that
// are not valid UTF-8 cannot be encoded: an error, nothing written.
core::Status writeRecord(const fs::path& path, const ordered& record) {
  if (auto st = platform::createFolders(quickBarDataDir(), 0755); !st) return st;
  std::string bytes;
  try {
    bytes = record.dump();
  } catch (const nlohmann::json::exception& e) {
    return core::fail("codificar " + core::pathToUtf8(path.filename()) + ": " + e.what());
  }
  return platform::writeFileAtomic(path, bytes, 0644);
}

bool positionSet(std::int64_t x, std::int64_t y) { return x != 0 || y != 0; }

}  // namespace

fs::path quickBarDataDir() { return paths::dataFolder(); }
fs::path quickBarStatePath() { return quickBarDataDir() / "quickbar_state.json"; }
fs::path quickBarCommandPath() { return quickBarDataDir() / "quickbar_commands.json"; }
fs::path quickBarPrefsPath() { return quickBarDataDir() / "quickbar_prefs.json"; }

core::Status writeQuickBarState(bool visible, const std::string& activeAccount,
                                const std::vector<game::GameSessionInfo>& sessions, bool stopped) {
  std::lock_guard lock(fileMu());
  return writeRecord(quickBarStatePath(),
                     stateJSON(QuickBarState{visible, activeAccount, sessions}, stopped));
}

core::Result<QuickBarState> readQuickBarState() {
  std::lock_guard lock(fileMu());
  auto bytes = readRecord(quickBarStatePath());
  if (!bytes) return std::unexpected(bytes.error());
  try {
    return stateOf(parseObject(*bytes));
  } catch (const DecodeError& e) {
    return core::fail("quickbar_state.json: " + e.what);
  }
}

core::Status writeQuickBarCommand(const std::string& action, const std::string& account) {
  std::lock_guard lock(fileMu());
  ordered o;
  o["action"] = action;
  if (!account.empty()) o["account"] = account;
  return writeRecord(quickBarCommandPath(), o);
}

std::optional<QuickBarCommand> consumeQuickBarCommand() {
  std::lock_guard lock(fileMu());
  auto bytes = readRecord(quickBarCommandPath());
  // A file too large to be a command is a corrupt one: dropped like any other.
  // Nothing else that cannot be read is removed: a missing file is no command,
  // and what is not a regular file is not ours to delete (the bar's next
  // command replaces the name).
  const bool corrupt = !bytes && core::is(bytes.error(), platform::FileTooLarge);
  if (!bytes && !corrupt) return std::nullopt;
  std::error_code ec;
  fs::remove(quickBarCommandPath(), ec);  // consumed once, whatever it holds
  if (corrupt) return std::nullopt;
  try {
    const json o = parseObject(*bytes);
    QuickBarCommand c{text(o, "action"), text(o, "account")};
    if (c.action.empty()) return std::nullopt;
    return c;
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

QuickBarPrefs readQuickBarPrefs() {
  std::lock_guard lock(fileMu());
  auto bytes = readRecord(quickBarPrefsPath());
  if (!bytes) return {};
  try {
    return normalizeQuickBarPrefs(prefsOf(parseObject(*bytes)));
  } catch (const DecodeError&) {
    return {};
  }
}

core::Status writeQuickBarPrefs(const QuickBarPrefs& prefs) {
  std::lock_guard lock(fileMu());
  return writeRecord(quickBarPrefsPath(), prefsJSON(normalizeQuickBarPrefs(prefs)));
}

QuickBarPrefs normalizeQuickBarPrefs(QuickBarPrefs p) {
  if (!positionSet(p.x, p.y) && positionSet(p.xH, p.yH)) {
    p.x = p.xH;
    p.y = p.yH;
  }
  if (!positionSet(p.x, p.y) && positionSet(p.xV, p.yV)) {
    p.x = p.xV;
    p.y = p.yV;
  }
  if (!p.collapsed && (p.collapsedH || p.collapsedV || p.minimized)) p.collapsed = true;
  if (!p.userHidden && (p.hiddenH || p.hiddenV)) p.userHidden = true;
  return p;
}

void clearQuickBarHiddenFlags() {
  QuickBarPrefs p = readQuickBarPrefs();
  p.userHidden = false;
  p.hiddenH = false;
  p.hiddenV = false;
  (void)writeQuickBarPrefs(p);
}

json toJSON(const QuickBarState& s) { return json::parse(stateJSON(s, false).dump()); }

json toJSON(const QuickBarPrefs& p) { return json::parse(prefsJSON(p).dump()); }

QuickBarPrefs prefsFromPage(const json& j) {
  QuickBarPrefs p;
  if (!j.is_object()) return p;
  const auto pick = [&](const char* snake, const char* camel) -> const json* {
    if (const auto it = j.find(snake); it != j.end()) return &*it;
    if (const auto it = j.find(camel); it != j.end()) return &*it;
    return nullptr;
  };
  if (const json* v = pick("collapsed", "Collapsed"); v && v->is_boolean()) p.collapsed = *v;
  if (const json* v = pick("user_hidden", "UserHidden"); v && v->is_boolean()) p.userHidden = *v;
  if (const json* v = pick("x", "X")) p.x = core::integerOf(*v).value_or(0);
  if (const json* v = pick("y", "Y")) p.y = core::integerOf(*v).value_or(0);
  return p;
}

}  // namespace corvane::quickbar
