#pragma once
// The quick bar drawn by the program itself, for systems whose web view cannot
// make a window that never takes the keyboard. This header is the bar's
// behaviour without a window: the row's geometry and what is hit where, the
// slots made from the bar's state, and the controller that polls the bound
// object (QuickBarApp), shows, hides and sizes the window through the shell's
// runtime, and keeps collapse, closing and position in the prefs. Each
// system's half (`windows/`) draws the row and feeds the controller the
// player's clicks and the timers' ticks.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace corvane::shell::nativebar {

// The row, in the bar's own pixels (the window scales them by the screen's
// density): one row 48 high and at most 350 wide.
inline constexpr int kRowHeight = 48;
inline constexpr int kRowMaxWidth = 350;
inline constexpr int kPadY = 4;
inline constexpr int kPadX = 8;
inline constexpr int kGap = 4;
inline constexpr int kGripWidth = 6;
inline constexpr int kGripHeight = 18;
inline constexpr int kSlotSize = 32;
inline constexpr int kControlSize = 22;
inline constexpr std::size_t kMaxSlots = 10;

// The poll of the bar's state and the watch of the window's place.
inline constexpr int kStatePollMs = 1500;
inline constexpr int kPositionPollMs = 2000;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  bool operator==(const Rect&) const = default;
};

// Where each part of the row lies. The slots lie on a strip that scrolls
// sideways inside `slotArea` when they do not all fit.
struct Layout {
  int width = 0;
  int height = kRowHeight;
  Rect grip;
  Rect slotArea;            // empty when collapsed or without slots
  std::vector<Rect> slots;  // on the row, already moved by the scroll
  int scroll = 0;           // how far the strip is moved left
  int maxScroll = 0;        // 0: every slot fits
  Rect toggle;
  Rect close;
};

// The row for `slotCount` slots (at most ten are laid out), collapsed or not,
// its strip scrolled by `scroll` (kept within what there is to scroll).
Layout layoutFor(std::size_t slotCount, bool collapsed, int scroll);

enum class Part { None, Grip, Slot, Toggle, Close };
struct Hit {
  Part part = Part::None;
  std::size_t slot = 0;  // with Part::Slot
  bool operator==(const Hit&) const = default;
};
// What lies under (x, y) of the row. A slot counts only where the strip shows it.
Hit hitTest(const Layout& layout, int x, int y);

// The class icon's name as the bar's icon folder has it: lower case, without
// a folder part or a ".png" ending; "unk" when nothing is left.
std::string classIconName(std::string_view classIcon);
// The icon's file among the page's files ("img/classes/<name>.png").
std::string classIconPath(std::string_view iconName);
inline constexpr std::string_view kUnknownIcon = "unk";

// The slot's hot-key digit by position: "1".."9", then "0" for the tenth.
std::string slotDigit(std::size_t index);
// The slot a digit key stands for; none for anything but '0'..'9'.
std::optional<std::size_t> slotOfDigit(char key);

struct Slot {
  std::string account;
  std::string character;
  std::string icon;  // classIconName
  std::string digit;
  std::string tooltip;  // "<character> · <account> · Shift+Ctrl+<digit>"
  bool active = false;
};

// The bar's state as it reads it: visible, the session list (empty unless
// the state holds a list) and the active account (the first session's when
// the state names none).
struct BarState {
  bool visible = false;
  Json sessions = Json::array();
  std::string activeAccount;
};
BarState readState(const Json& state);

struct BarPrefs {
  bool collapsed = false;
  bool userHidden = false;
  long long x = 0, y = 0;
};
// Snake case or upper camel case; a missing or unreadable number counts as 0.
BarPrefs readPrefs(const Json& record);

// One slot for each of the first ten sessions, in the list's order; the slot is
// active when its account equals `activeAccount` without regard to case.
std::vector<Slot> slotsFor(const Json& sessions, std::string_view activeAccount);

// The bar's behaviour. Every member runs on the window's thread. The bound
// object's reads (state, prefs) and the sizing are called there too: they are
// small local files; its writes and the focus request go to `background`, in
// order, so that a click never waits for the disk or the game's window.
class BarController {
 public:
  using Background = std::function<void(std::function<void()>)>;
  BarController(const BoundObject& bound, Runtime& window, std::function<void()> repaint,
                Background background);

  // Loads the prefs, puts the window at the saved place and reads the state.
  void start();
  // The state poll: shows the row, or hides the window.
  void refresh();
  // The place watch: a window moved by the player is saved.
  void trackPosition();

  void focusSlot(std::size_t slot);
  void toggleCollapsed();
  void closeBar();
  // Ctrl+Shift with a digit while the bar has the keyboard; true when the key
  // was the bar's.
  bool key(bool ctrl, bool shift, char digit);
  // Scrolls the slots sideways (the mouse wheel).
  void scrollBy(int dx);

  const Layout& layout() const { return layout_; }
  const std::vector<Slot>& slots() const { return slots_; }
  bool collapsed() const { return prefs_.collapsed; }
  bool shown() const { return shown_; }

 private:
  std::optional<Json> call(const char* method, Json args = Json::array());
  void callLater(const char* method, Json args);
  void render();
  void syncSize();
  void savePrefs();
  void applySavedPosition();

  const BoundObject& bound_;
  Runtime& window_;
  std::function<void()> repaint_;
  Background background_;

  BarPrefs prefs_;
  Json sessions_ = Json::array();
  std::string activeAccount_;
  std::vector<Slot> slots_;
  Layout layout_ = layoutFor(0, false, 0);
  int scroll_ = 0;
  bool shown_ = false;
  bool positionApplied_ = false;
  int sentWidth_ = 0, sentHeight_ = 0;
  std::pair<int, int> knownPosition_{0, 0};  // the place last saved or read
};

}  // namespace corvane::shell::nativebar
