#include "launcher/quickbar/quickbar_files.h"

#include <mutex>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/json_number.h"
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
  s.Account = text(o, "account");
  s.Character = text(o, "character");
  s.PID = whole(o, "pid");
  s.Online = flag(o, "online");
  s.ClassIcon = text(o, "class_icon");
  return s;
}

QuickBarState stateOf(const json& o) {
  QuickBarState s;
  s.Visible = flag(o, "visible");
  s.ActiveAccount = text(o, "active_account");
  if (const auto it = o.find("sessions"); it != o.end() && !it->is_null()) {
    if (!it->is_array()) throw DecodeError{"sessions: lista esperada"};
    for (const auto& e : *it) s.Sessions.push_back(sessionOf(e));
  }
  return s;
}

QuickBarPrefs prefsOf(const json& o) {
  QuickBarPrefs p;
  p.Collapsed = flag(o, "collapsed");
  p.UserHidden = flag(o, "user_hidden");
  p.X = whole(o, "x");
  p.Y = whole(o, "y");
  p.Minimized = flag(o, "minimized");
  p.Orientation = text(o, "orientation");
  p.ActiveLayout = text(o, "active_layout");
  p.CollapsedH = flag(o, "collapsed_h");
  p.CollapsedV = flag(o, "collapsed_v");
  p.HiddenH = flag(o, "hidden_h");
  p.HiddenV = flag(o, "hidden_v");
  p.XH = whole(o, "x_h");
  p.YH = whole(o, "y_h");
  p.XV = whole(o, "x_v");
  p.YV = whole(o, "y_v");
  return p;
}

ordered sessionJSON(const game::GameSessionInfo& s) {
  // The registry's own form and key order.
  ordered o;
  o["account"] = s.Account;
  o["character"] = s.Character;
  o["pid"] = s.PID;
  o["online"] = s.Online;
  o["class_icon"] = s.ClassIcon;
  return o;
}

ordered stateJSON(const QuickBarState& s, bool stopped) {
  ordered o;
  o["visible"] = s.Visible;
  if (!s.ActiveAccount.empty()) o["active_account"] = s.ActiveAccount;
  if (stopped) {
    o["sessions"] = nullptr;
  } else {
    o["sessions"] = ordered::array();
    for (const auto& e : s.Sessions) o["sessions"].push_back(sessionJSON(e));
  }
  return o;
}

ordered prefsJSON(const QuickBarPrefs& p) {
  ordered o;
  o["collapsed"] = p.Collapsed;
  o["user_hidden"] = p.UserHidden;
  o["x"] = p.X;
  o["y"] = p.Y;
  if (p.Minimized) o["minimized"] = true;
  if (!p.Orientation.empty()) o["orientation"] = p.Orientation;
  if (!p.ActiveLayout.empty()) o["active_layout"] = p.ActiveLayout;
  if (p.CollapsedH) o["collapsed_h"] = true;
  if (p.CollapsedV) o["collapsed_v"] = true;
  if (p.HiddenH) o["hidden_h"] = true;
  if (p.HiddenV) o["hidden_v"] = true;
  if (p.XH != 0) o["x_h"] = p.XH;
  if (p.YH != 0) o["y_h"] = p.YH;
  if (p.XV != 0) o["x_v"] = p.XV;
  if (p.YV != 0) o["y_v"] = p.YV;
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
    return core::fail(std::string("codificar ") + path.filename().string() + ": " + e.what());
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
    if (c.Action.empty()) return std::nullopt;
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
  if (!positionSet(p.X, p.Y) && positionSet(p.XH, p.YH)) {
    p.X = p.XH;
    p.Y = p.YH;
  }
  if (!positionSet(p.X, p.Y) && positionSet(p.XV, p.YV)) {
    p.X = p.XV;
    p.Y = p.YV;
  }
  if (!p.Collapsed && (p.CollapsedH || p.CollapsedV || p.Minimized)) p.Collapsed = true;
  if (!p.UserHidden && (p.HiddenH || p.HiddenV)) p.UserHidden = true;
  return p;
}

void clearQuickBarHiddenFlags() {
  QuickBarPrefs p = readQuickBarPrefs();
  p.UserHidden = false;
  p.HiddenH = false;
  p.HiddenV = false;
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
  if (const json* v = pick("collapsed", "Collapsed"); v && v->is_boolean()) p.Collapsed = *v;
  if (const json* v = pick("user_hidden", "UserHidden"); v && v->is_boolean()) p.UserHidden = *v;
  if (const json* v = pick("x", "X")) p.X = core::integerOf(*v).value_or(0);
  if (const json* v = pick("y", "Y")) p.Y = core::integerOf(*v).value_or(0);
  return p;
}

}  // namespace corvane::quickbar
