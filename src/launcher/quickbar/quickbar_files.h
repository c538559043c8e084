#pragma once
// The three small JSON files through which the launcher and its quick-bar child
// talk: the state (what the bar shows; the launcher writes, the child reads),
// the command (a focus request; the child writes, the launcher consumes) and
// the prefs (the bar's look and place; both read and write). All lie in the
// data folder.
//
// Each file is one compact JSON object with its keys in the order of the
// fields below; optional keys are left out when false, 0 or empty, unknown keys
// are ignored on reading. Every read, write and consume of this process holds
// one lock for its whole length; nothing locks across the two processes.
//
// Writes replace the file in one step (a temporary file renamed over it), so
// the other process never reads half a file: a bar that polls while the
// launcher writes would otherwise blink out for a poll.
//
// Reads take a regular file of at most 64 KiB and never wait: a larger file is
// corrupt, and a FIFO, a device, a folder or a symbolic link in a file's place
// reads as unreadable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "launcher/game/sessions.h"

namespace corvane::quickbar {

struct QuickBarState {
  bool Visible = false;                         // "visible"
  std::string ActiveAccount;                    // "active_account", optional
  std::vector<game::GameSessionInfo> Sessions;  // "sessions"; null when the bar is stopped
};

struct QuickBarCommand {
  std::string Action;   // "action"; only "focus" is carried out
  std::string Account;  // "account", optional
};

struct QuickBarPrefs {
  bool Collapsed = false;   // "collapsed"
  bool UserHidden = false;  // "user_hidden"
  std::int64_t X = 0;       // "x"
  std::int64_t Y = 0;       // "y"; (0, 0): no position saved
  // Older forms, only read, folded into the fields above and written back as read.
  bool Minimized = false;    // "minimized"
  std::string Orientation;   // "orientation"
  std::string ActiveLayout;  // "active_layout"
  bool CollapsedH = false;   // "collapsed_h"
  bool CollapsedV = false;   // "collapsed_v"
  bool HiddenH = false;      // "hidden_h"
  bool HiddenV = false;      // "hidden_v"
  std::int64_t XH = 0;       // "x_h"
  std::int64_t YH = 0;       // "y_h"
  std::int64_t XV = 0;       // "x_v"
  std::int64_t YV = 0;       // "y_v"

  bool operator==(const QuickBarPrefs&) const = default;
};

std::filesystem::path quickBarDataDir();
std::filesystem::path quickBarStatePath();
std::filesystem::path quickBarCommandPath();
std::filesystem::path quickBarPrefsPath();

// `stopped` writes the bar's stopped state: not visible, no active account and
// a null session list.
core::Status writeQuickBarState(bool visible, const std::string& activeAccount,
                                const std::vector<game::GameSessionInfo>& sessions,
                                bool stopped = false);
// On any failure: the empty state together with the error.
core::Result<QuickBarState> readQuickBarState();

core::Status writeQuickBarCommand(const std::string& action, const std::string& account);
// Reads and deletes the pending command at once (before decoding it). A file
// that does not decode, or has an empty action, is gone and yields nothing.
// The action and account come back as written (not trimmed).
std::optional<QuickBarCommand> consumeQuickBarCommand();

// Normalised; on any failure the empty record (not collapsed, not hidden, (0, 0)).
QuickBarPrefs readQuickBarPrefs();
// Normalises, then writes.
core::Status writeQuickBarPrefs(const QuickBarPrefs& prefs);
// Folds the older fields into the current ones: an unset position takes the
// horizontal, then the vertical one; any older collapse or hide flag sets the
// current one. A position is set when either coordinate is not 0.
QuickBarPrefs normalizeQuickBarPrefs(QuickBarPrefs prefs);
// Clears every hide flag (current and older) and keeps the rest.
void clearQuickBarHiddenFlags();

// The JSON forms, for the bar's page.
nlohmann::json toJSON(const QuickBarState& s);
nlohmann::json toJSON(const QuickBarPrefs& p);
// The page's record: the current fields only, also in upper camel case.
QuickBarPrefs prefsFromPage(const nlohmann::json& j);

}  // namespace corvane::quickbar
