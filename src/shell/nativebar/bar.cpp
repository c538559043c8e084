/*
 * Holds the quick bar's windowless behaviour: free functions turn the bound object's JSON state
 * and prefs into slots and a row layout, and BarController ties them to the window. start loads
 * the prefs, places the window and calls refresh, which the state poll then repeats: it either
 * hides the window or renders. render rebuilds slots and layout, sends a changed size to the bound
 * object and the window, then repaints. Reads run inline through call, while writes and focus
 * requests are queued through callLater.
 */
#include "shell/nativebar/bar.h"

#include <algorithm>
#include <utility>

#include "core/json_number.h"
#include "core/text.h"
#include "shell/bridge.h"

namespace corvane::shell::nativebar {

namespace {

// Anything but a JSON string is read as an empty string instead of being converted.
std::string textOf(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// Empty when `object` is not an object, lacks `key`, or holds a non-string under it.
std::string member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it == object.end() ? std::string() : textOf(*it);
}

// The grip, the strip of slots and the two buttons, each kGap apart; the
// strip is left out when it is empty.
constexpr int kControlsWidth = 2 * kControlSize + kGap;
// The width the row always takes: 2*8 + 6 + 4 + (2*22 + 4) = 74 with the header's values.
constexpr int kFixedWidth = 2 * kPadX + kGripWidth + kGap + kControlsWidth;

}  // namespace

Layout layoutFor(std::size_t slotCount, bool collapsed, int scroll) {
  Layout l;
  // Collapsed, no slot is laid out, so the row is exactly kFixedWidth wide and slotArea stays
  // empty.
  const int n = collapsed ? 0 : static_cast<int>(std::min(slotCount, kMaxSlots));
  const int strip = n > 0 ? n * kSlotSize + (n - 1) * kGap : 0;
  const int room = kRowMaxWidth - kFixedWidth - kGap;  // the widest the strip may show
  const int shownStrip = std::min(strip, room);
  l.width = kFixedWidth + (n > 0 ? shownStrip + kGap : 0);
  // Ten slots: strip 10*32 + 9*4 = 356, room 350 - 74 - 4 = 272, so the row is 74 + 272 + 4 = 350
  // wide and the strip can scroll by 84.
  l.maxScroll = strip - shownStrip;
  // A scroll left over from a longer strip is pulled back into range here.
  l.scroll = std::clamp(scroll, 0, l.maxScroll);

  int x = kPadX;
  l.grip = {x, (kRowHeight - kGripHeight) / 2, kGripWidth, kGripHeight};
  x += kGripWidth + kGap;
  if (n > 0) {
    l.slotArea = {x, (kRowHeight - kSlotSize) / 2, shownStrip, kSlotSize};
    // Each slot sits at its place on the full strip minus the scroll, so a scrolled slot may lie
    // outside slotArea; only the part inside it counts.
    for (int i = 0; i < n; ++i) {
      l.slots.push_back(
          {x + i * (kSlotSize + kGap) - l.scroll, l.slotArea.y, kSlotSize, kSlotSize});
    }
    x += shownStrip + kGap;
  }
  const int cy = (kRowHeight - kControlSize) / 2;
  l.toggle = {x, cy, kControlSize, kControlSize};
  l.close = {x + kControlSize + kGap, cy, kControlSize, kControlSize};
  return l;
}

// Grip and buttons are checked first, and slots only inside slotArea, so a slot counts just where
// the strip shows it; no match gives Part::None.
Hit hitTest(const Layout& l, int x, int y) {
  if (l.grip.contains(x, y)) return {Part::Grip, 0};
  if (l.toggle.contains(x, y)) return {Part::Toggle, 0};
  if (l.close.contains(x, y)) return {Part::Close, 0};
  if (l.slotArea.contains(x, y)) {
    for (std::size_t i = 0; i < l.slots.size(); ++i) {
      if (l.slots[i].contains(x, y)) return {Part::Slot, i};
    }
  }
  return {};
}

// "Icons/Mage.PNG" becomes "icons/mage.png", then "mage.png", then "mage"; lowering first makes
// the ".png" test ignore case, and "icons/" leaves nothing, giving kUnknownIcon.
std::string classIconName(std::string_view classIcon) {
  std::string name = core::toLower(classIcon);
  if (const auto cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
  if (name.ends_with(".png")) name.resize(name.size() - 4);
  return name.empty() ? std::string(kUnknownIcon) : name;
}

std::string classIconPath(std::string_view iconName) {
  return "img/classes/" + std::string(iconName) + ".png";
}

// Index 0 gives "1", 8 gives "9", 9 gives "0"; slotOfDigit is its inverse.
std::string slotDigit(std::size_t index) { return index == 9 ? "0" : std::to_string(index + 1); }

std::optional<std::size_t> slotOfDigit(char key) {
  if (key < '0' || key > '9') return std::nullopt;
  // '1' gives slot 0, '9' slot 8, '0' slot 9.
  return key == '0' ? 9 : static_cast<std::size_t>(key - '1');
}

BarState readState(const Json& state) {
  BarState s;
  if (!state.is_object()) return s;
  // Only a real boolean sets `visible`; otherwise it stays false and refresh hides the bar.
  if (const auto it = state.find("visible"); it != state.end() && it->is_boolean()) s.visible = *it;
  if (const auto it = state.find("sessions"); it != state.end() && it->is_array()) s.sessions = *it;
  s.activeAccount = member(state, "active_account");
  // With no active account named, the first session's counts as active.
  if (s.activeAccount.empty() && !s.sessions.empty()) {
    s.activeAccount = member(s.sessions.front(), "account");
  }
  return s;
}

BarPrefs readPrefs(const Json& record) {
  BarPrefs p;
  if (!record.is_object()) return p;
  // The snake-case key wins when both spellings are present.
  const auto pick = [&](const char* snake, const char* camel) -> const Json* {
    if (const auto it = record.find(snake); it != record.end()) return &*it;
    if (const auto it = record.find(camel); it != record.end()) return &*it;
    return nullptr;
  };
  if (const Json* v = pick("collapsed", "Collapsed"))
    p.collapsed = v->is_boolean() && v->get<bool>();
  if (const Json* v = pick("user_hidden", "UserHidden")) {
    p.userHidden = v->is_boolean() && v->get<bool>();
  }
  // An unreadable number reads as 0; (0, 0) means no saved place to applySavedPosition.
  if (const Json* v = pick("x", "X")) p.x = core::integerOf(*v).value_or(0);
  if (const Json* v = pick("y", "Y")) p.y = core::integerOf(*v).value_or(0);
  return p;
}

std::vector<Slot> slotsFor(const Json& sessions, std::string_view activeAccount) {
  std::vector<Slot> out;
  if (!sessions.is_array()) return out;
  const std::string active = core::toLower(activeAccount);
  for (const Json& s : sessions) {
    // Stops at kMaxSlots, so digits run "1".."9", "0" and never repeat.
    if (out.size() == kMaxSlots) break;
    Slot slot;
    slot.account = member(s, "account");
    slot.character = member(s, "character");
    slot.icon = classIconName(member(s, "class_icon"));
    slot.digit = slotDigit(out.size());
    slot.tooltip = slot.character + " · " + slot.account + " · Shift+Ctrl+" + slot.digit;
    // An empty active account marks no slot active, not even slots with an empty account.
    slot.active = !active.empty() && core::toLower(slot.account) == active;
    out.push_back(std::move(slot));
  }
  return out;
}

BarController::BarController(const BoundObject& bound, Runtime& window,
                             std::function<void()> repaint, Background background)
    : bound_(bound),
      window_(window),
      repaint_(std::move(repaint)),
      background_(std::move(background)) {}

std::optional<Json> BarController::call(const char* method, Json args) {
  CallOutcome out = invoke(bound_, method, args);
  // On failure callers keep their previous state untouched.
  if (!out.ok) return std::nullopt;  // swallowed: the next poll tries again
  return std::move(out.result);
}

void BarController::callLater(const char* method, Json args) {
  // The job captures `this`, so the controller must outlive every queued job; `method` is kept as
  // a pointer, not copied.
  background_([this, method, args = std::move(args)] { (void)call(method, args); });
}

void BarController::start() {
  if (const auto p = call("GetQuickBarPrefs")) prefs_ = readPrefs(*p);
  // Seeded with the saved place so trackPosition saves only a move away from it.
  knownPosition_ = {static_cast<int>(prefs_.x), static_cast<int>(prefs_.y)};
  applySavedPosition();
  refresh();
}

void BarController::applySavedPosition() {
  // Runs at most once, and not at all once the player has moved the window.
  if (positionApplied_ || (prefs_.x == 0 && prefs_.y == 0)) return;
  window_.setPosition(static_cast<int>(prefs_.x), static_cast<int>(prefs_.y));
  positionApplied_ = true;
}

void BarController::refresh() {
  const auto state = call("GetQuickBarState");
  if (!state) return;
  BarState s = readState(*state);
  sessions_ = std::move(s.sessions);
  activeAccount_ = std::move(s.activeAccount);
  // Hidden when the state says so, when no session is listed, or after the player closed the bar.
  if (!s.visible || sessions_.empty() || prefs_.userHidden) {
    window_.hide();
    shown_ = false;
    return;
  }
  render();
  // The row's size is known before it is drawn: the window takes it before it
  // shows, never after.
  window_.show();
  shown_ = true;
}

void BarController::render() {
  slots_ = prefs_.collapsed ? std::vector<Slot>{} : slotsFor(sessions_, activeAccount_);
  // Collapsed, the slots are not shown, but their digits keep working.
  layout_ = layoutFor(slots_.size(), prefs_.collapsed, scroll_);
  // Keeps the clamped scroll so the next scrollBy starts from a valid value.
  scroll_ = layout_.scroll;
  syncSize();
  repaint_();
}

void BarController::syncSize() {
  const int w = layout_.width;
  const int h = layout_.height;
  // Repeated polls with an unchanged size send nothing to the bound object or the window.
  if (w == sentWidth_ && h == sentHeight_) return;
  sentWidth_ = w;
  sentHeight_ = h;
  (void)call("ApplyLayoutPixels", Json::array({w, h}));
  window_.setSize(w, h);
}

void BarController::trackPosition() {
  const auto pos = window_.position();
  // A window that has not moved saves nothing.
  if (pos == knownPosition_) return;
  knownPosition_ = pos;
  // Marks the place as applied so a saved position never overrides the player's move.
  positionApplied_ = true;
  callLater("SaveQuickBarPosition", Json::array({pos.first, pos.second}));
}

void BarController::focusSlot(std::size_t slot) {
  // Reads sessions_, not slots_, so it works while collapsed; an index past the listed sessions or
  // ten is ignored.
  const Json list = sessions_;
  if (slot >= std::min(list.size(), kMaxSlots)) return;
  const std::string account = member(list[slot], "account");
  callLater("FocusSession", Json::array({account}));
  // The highlight moves at once, before the launcher confirms it.
  activeAccount_ = account;
  render();
}

void BarController::savePrefs() {
  // Only the two flags: a position of (0, 0) keeps the stored one.
  callLater("SaveQuickBarPrefs", Json::array({Json{{"collapsed", prefs_.collapsed},
                                                   {"user_hidden", prefs_.userHidden},
                                                   {"x", 0},
                                                   {"y", 0}}}));
}

void BarController::toggleCollapsed() {
  prefs_.collapsed = !prefs_.collapsed;
  // Forces the next syncSize to send the size even if it matches the last one sent.
  sentWidth_ = sentHeight_ = 0;
  savePrefs();
  render();
}

void BarController::closeBar() {
  prefs_.userHidden = true;
  savePrefs();
  window_.hide();
  shown_ = false;
}

// Any Ctrl+Shift digit is taken as the bar's: with three sessions, Ctrl+Shift+0 asks for slot 9,
// focuses nothing, yet returns true.
bool BarController::key(bool ctrl, bool shift, char digit) {
  if (!ctrl || !shift) return false;
  const auto slot = slotOfDigit(digit);
  if (!slot) return false;
  if (*slot < std::min(sessions_.size(), kMaxSlots)) focusSlot(*slot);
  return true;
}

void BarController::scrollBy(int dx) {
  // Nothing scrolls when every slot fits or the bar is collapsed.
  if (layout_.maxScroll == 0) return;
  scroll_ = std::clamp(scroll_ + dx, 0, layout_.maxScroll);
  // The scroll never changes the row's width, so only the layout is rebuilt and repainted, without
  // resizing.
  layout_ = layoutFor(slots_.size(), prefs_.collapsed, scroll_);
  repaint_();
}

}  // namespace corvane::shell::nativebar
