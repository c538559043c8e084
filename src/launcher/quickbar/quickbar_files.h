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
  bool visible = false;                         // "visible"
  std::string activeAccount;                    // "active_account", optional
  std::vector<game::GameSessionInfo> sessions;  // "sessions"; null when the bar is stopped
};

struct QuickBarCommand {
  std::string action;   // "action"; only "focus" is carried out
  std::string account;  // "account", optional
};

struct QuickBarPrefs {
  bool collapsed = false;   // "collapsed"
  bool userHidden = false;  // "user_hidden"
  std::int64_t x = 0;       // "x"
  std::int64_t y = 0;       // "y"; (0, 0): no position saved
  // Older forms, only read, folded into the fields above and written back as read.
  bool minimized = false;    // "minimized"
  std::string orientation;   // "orientation"
  std::string activeLayout;  // "active_layout"
  bool collapsedH = false;   // "collapsed_h"
  bool collapsedV = false;   // "collapsed_v"
  bool hiddenH = false;      // "hidden_h"
  bool hiddenV = false;      // "hidden_v"
  std::int64_t xH = 0;       // "x_h"
  std::int64_t yH = 0;       // "y_h"
  std::int64_t xV = 0;       // "x_v"
  std::int64_t yV = 0;       // "y_v"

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
