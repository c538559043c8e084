#include "platform/top_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "core/text.h"
#include "platform/linux/x11_connection.h"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFocusFailed = "não foi possível focar a janela do jogo";

// How long the window manager gets to act on a request, and how often we look.
constexpr auto kSettleTime = std::chrono::seconds(1);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// One connection to the display for one call (calls come from any thread, and
// a window of this process has a connection of its own). Its errors are counted
// rather than fatal.
using x11::Connection;

struct Atoms {
  explicit Atoms(Display* dpy) {
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "_NET_SUPPORTED",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_NET_CLIENT_LIST",
                           "_NET_CLIENT_LIST_STACKING",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WM_PID",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "WM_STATE",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_FRAME_EXTENTS"};
    Atom* fields[] = {&wmProtocols,      &wmDeleteWindow,     &supported,    &supportingWmCheck,
                      &clientList,       &clientListStacking, &activeWindow, &netWmPid,
                      &netWmName,        &utf8String,         &wmState,      &netWmState,
                      &netWmStateHidden, &netFrameExtents};
    static_assert(std::size(names) == std::size(fields));
    Atom atoms[std::size(names)] = {};
    XInternAtoms(dpy, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = atoms[i];
  }

  Atom wmProtocols = None;
  Atom wmDeleteWindow = None;
  Atom supported = None;
  Atom supportingWmCheck = None;
  Atom clientList = None;
  Atom clientListStacking = None;
  Atom activeWindow = None;
  Atom netWmPid = None;
  Atom netWmName = None;
  Atom utf8String = None;
  Atom wmState = None;
  Atom netWmState = None;
  Atom netWmStateHidden = None;
  Atom netFrameExtents = None;
};

// Memory that Xlib allocated for us.
struct XMemory {
  unsigned char* data = nullptr;
  XMemory() = default;
  XMemory(const XMemory&) = delete;
  XMemory& operator=(const XMemory&) = delete;
  ~XMemory() {
    if (data != nullptr) XFree(data);
  }
};

// The longest property we read, in 32-bit units.
constexpr long kPropertyLimit = 1 << 16;

// A property of 32-bit items of the given type; nullopt when the window does not
// have it (or is gone). Xlib hands 32-bit items over as longs.
std::optional<std::vector<unsigned long>> longsProperty(Display* dpy, Window w, Atom property,
                                                        Atom type) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  XMemory value;
  if (XGetWindowProperty(dpy, w, property, 0, kPropertyLimit, False, type, &actualType,
                         &actualFormat, &count, &after, &value.data) != Success ||
      actualType != type || actualFormat != 32 || value.data == nullptr) {
    return std::nullopt;
  }
  const auto* items = reinterpret_cast<const unsigned long*>(value.data);
  return std::vector<unsigned long>(items, items + count);
}

// A property of 8-bit items of the given type, as bytes.
std::optional<std::string> bytesProperty(Display* dpy, Window w, Atom property, Atom type) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  XMemory value;
  if (XGetWindowProperty(dpy, w, property, 0, kPropertyLimit, False, type, &actualType,
                         &actualFormat, &count, &after, &value.data) != Success ||
      actualType != type || actualFormat != 8 || value.data == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(value.data), count);
}

std::optional<unsigned long> firstLong(Display* dpy, Window w, Atom property, Atom type) {
  const auto items = longsProperty(dpy, w, property, type);
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

// Titles come from other programs: bytes that are not UTF-8 become U+FFFD.
std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const core::Rune r = core::decodeRune(s, pos);
    if (r.valid) {
      out.append(s.substr(pos, r.size));
    } else {
      core::appendRune(out, U'\uFFFD');
    }
    pos += r.size;
  }
  return out;
}

std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) core::appendRune(out, static_cast<unsigned char>(c));
  return out;
}

// True when an EWMH window manager runs: the root names a window that names itself.
bool windowManagerRuns(Display* dpy, const Atoms& a) {
  const auto check = firstLong(dpy, DefaultRootWindow(dpy), a.supportingWmCheck, XA_WINDOW);
  if (!check || *check == None) return false;
  return firstLong(dpy, *check, a.supportingWmCheck, XA_WINDOW) == check;
}

bool windowManagerSupports(Display* dpy, const Atoms& a, Atom feature) {
  const auto supported = longsProperty(dpy, DefaultRootWindow(dpy), a.supported, XA_ATOM);
  return supported && std::find(supported->begin(), supported->end(), feature) != supported->end();
}

std::int64_t pidOf(Display* dpy, const Atoms& a, Window w) {
  const auto pid = firstLong(dpy, w, a.netWmPid, XA_CARDINAL);
  return pid ? static_cast<std::int64_t>(*pid & 0xffffffffUL) : 0;
}

// _NET_WM_NAME when the window has one, else WM_NAME in whichever encoding it came.
std::string titleOf(Display* dpy, const Atoms& a, Window w) {
  if (const auto name = bytesProperty(dpy, w, a.netWmName, a.utf8String); name && !name->empty())
    return validUtf8(*name);
  XTextProperty text{};
  if (XGetWMName(dpy, w, &text) == 0) return {};
  XMemory owner;
  owner.data = text.value;
  if (text.value == nullptr || text.format != 8) return {};
  const std::string_view raw(reinterpret_cast<const char*>(text.value), text.nitems);
  if (text.encoding == XA_STRING) return latin1ToUtf8(raw);
  if (text.encoding == a.utf8String) return validUtf8(raw);
  // Compound text and other encodings: Xlib converts them.
  char** list = nullptr;
  int count = 0;
  std::string title;
  if (Xutf8TextPropertyToTextList(dpy, &text, &list, &count) >= Success && list != nullptr) {
    for (int i = 0; i < count; ++i) title += list[i];
    XFreeStringList(list);
  }
  return validUtf8(title);
}

bool isIconic(Display* dpy, const Atoms& a, Window w) {
  const auto state = firstLong(dpy, w, a.wmState, a.wmState);
  if (state && *state == static_cast<unsigned long>(IconicState)) return true;
  const auto states = longsProperty(dpy, w, a.netWmState, XA_ATOM);
  return states && std::find(states->begin(), states->end(), a.netWmStateHidden) != states->end();
}

// Nullopt when the window is gone, or input-only (nothing of it shows).
std::optional<TopWindow> describe(Display* dpy, const Atoms& a, Window w) {
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(dpy, w, &attrs) == 0 || attrs.c_class != InputOutput)
    return std::nullopt;
  TopWindow t;
  t.handle = w;
  t.pid = pidOf(dpy, a, w);
  t.title = titleOf(dpy, a, w);
  t.width = attrs.width;
  t.height = attrs.height;
  t.visible = attrs.map_state == IsViewable;
  t.iconic = isIconic(dpy, a, w);
  return t;
}

// The root's children, bottom to top; empty when the query fails.
std::vector<Window> rootChildren(Display* dpy) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) == 0) return {};
  std::vector<Window> out(children, children + count);
  if (children != nullptr) XFree(children);
  return out;
}

// The top-level windows bottom to top: the window manager's clients when one
// runs, else the root's children.
std::vector<Window> stackBottomUp(Display* dpy, const Atoms& a) {
  const Window root = DefaultRootWindow(dpy);
  if (windowManagerRuns(dpy, a)) {
    if (auto stacking = longsProperty(dpy, root, a.clientListStacking, XA_WINDOW))
      return {stacking->begin(), stacking->end()};
    if (auto clients = longsProperty(dpy, root, a.clientList, XA_WINDOW))
      return {clients->begin(), clients->end()};
  }
  return rootChildren(dpy);
}

// The window's parent and the screen's root; false when the server cannot say.
bool parentAndRoot(Display* dpy, Window w, Window& parent, Window& root) {
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &count) == 0) return false;
  if (children != nullptr) XFree(children);
  return true;
}

// True when `inner` is `outer` or one of its descendants.
bool within(Display* dpy, Window inner, Window outer) {
  for (int depth = 0; inner != None && inner != PointerRoot && depth < 64; ++depth) {
    if (inner == outer) return true;
    Window root = None;
    Window parent = None;
    if (!parentAndRoot(dpy, inner, parent, root) || inner == root) return false;
    inner = parent;
  }
  return false;
}

// The top-level window that holds `w`: the nearest window with WM_STATE (a
// client the window manager put in a frame of its own), else the child of the
// root; None for the root itself.
Window topLevelOf(Display* dpy, const Atoms& a, Window w) {
  const Window rootWindow = DefaultRootWindow(dpy);
  for (int depth = 0; w != None && w != PointerRoot && w != rootWindow && depth < 64; ++depth) {
    if (longsProperty(dpy, w, a.wmState, a.wmState)) return w;
    Window root = None;
    Window parent = None;
    if (!parentAndRoot(dpy, w, parent, root)) return None;
    if (parent == root) return w;
    w = parent;
  }
  return None;
}

// The window manager's active window, or the input focus; see `focusedWindow`.
Window activeWindow(Display* dpy, const Atoms& a, bool managed) {
  if (managed) {
    if (const auto active = firstLong(dpy, DefaultRootWindow(dpy), a.activeWindow, XA_WINDOW))
      return *active;
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return topLevelOf(dpy, a, focus);
}

bool hasFocus(Display* dpy, const Atoms& a, Window w, bool managed) {
  if (managed && firstLong(dpy, DefaultRootWindow(dpy), a.activeWindow, XA_WINDOW) == w)
    return true;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return within(dpy, focus, w);
}

bool viewable(Display* dpy, Window w) {
  XWindowAttributes attrs{};
  return XGetWindowAttributes(dpy, w, &attrs) != 0 && attrs.map_state == IsViewable;
}

template <class Done>
bool waitUntil(Done done) {
  const auto deadline = Clock::now() + kSettleTime;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Asks the window manager to activate `w`, as a pager would (which spares the
// request its focus-stealing rules); it also restores a minimised window.
void requestActivation(Display* dpy, const Atoms& a, Window w) {
  const Window root = DefaultRootWindow(dpy);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.send_event = True;
  event.xclient.display = dpy;
  event.xclient.window = w;
  event.xclient.message_type = a.activeWindow;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] =
      static_cast<long>(firstLong(dpy, root, a.activeWindow, XA_WINDOW).value_or(None));
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(dpy);
}

}  // namespace

std::vector<TopWindow> listTopWindows() {
  const Connection c;
  if (!c) return {};
  Display* dpy = c.get();
  const Atoms a(dpy);
  const auto stack = stackBottomUp(dpy, a);
  std::vector<TopWindow> out;
  out.reserve(stack.size());
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    // Every request of `describe` waits for its answer, so an error since the
    // mark means the window went while it was being read.
    const unsigned long mark = c.errorMark();
    auto w = describe(dpy, a, *it);
    if (w && c.errorMark() == mark) out.push_back(std::move(*w));
  }
  return out;
}

std::int64_t windowOwnerPid(WindowHandle window) {
  if (window == 0) return 0;
  const Connection c;
  if (!c) return 0;
  const Atoms a(c.get());
  return pidOf(c.get(), a, window);
}

WindowHandle focusedWindow() {
  const Connection c;
  if (!c) return 0;
  Display* dpy = c.get();
  const Atoms a(dpy);
  return activeWindow(dpy, a, windowManagerRuns(dpy, a));
}

// (Xlib defines `Status` as a macro, hence the spelled-out result type.)
core::Result<void> activateWindow(WindowHandle window) {
  if (window == 0) return core::fail("hwnd inválido");
  const Connection c;
  if (!c) return core::fail(std::string(kFocusFailed));
  Display* dpy = c.get();
  const Atoms a(dpy);
  const Window w = window;
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(dpy, w, &attrs) == 0) return core::fail(std::string(kFocusFailed));
  const bool managed = windowManagerRuns(dpy, a);

  // A minimised (or never shown) window is mapped again, which also asks the
  // window manager to restore it; a shown one is brought to the top.
  if (attrs.map_state != IsViewable || isIconic(dpy, a, w)) {
    XMapRaised(dpy, w);
  } else {
    XRaiseWindow(dpy, w);
  }
  XFlush(dpy);

  if (managed && windowManagerSupports(dpy, a, a.activeWindow)) {
    requestActivation(dpy, a, w);
    if (waitUntil([&] { return hasFocus(dpy, a, w, managed); })) return {};
  }

  // No window manager to ask, or it did not act: set the focus ourselves once
  // the window can take it.
  waitUntil([&] { return viewable(dpy, w); });
  const unsigned long mark = c.errorMark();
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  if (!c.failedSince(mark) && hasFocus(dpy, a, w, managed)) return {};
  return core::fail(std::string(kFocusFailed));
}

namespace {

constexpr std::string_view kNoWindow = "a janela não existe mais";

// Runs `request` on the window and flushes it; an error when there is no
// display or the window is gone.
template <class Request>
core::Result<void> onWindow(WindowHandle window, Request request) {
  if (window == 0) return core::fail("hwnd inválido");
  const Connection c;
  if (!c) return core::fail(std::string(kNoWindow));
  Display* dpy = c.get();
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(dpy, window, &attrs) == 0) return core::fail(std::string(kNoWindow));
  const Atoms a(dpy);
  const unsigned long mark = c.errorMark();
  request(dpy, a, static_cast<Window>(window));
  XFlush(dpy);
  if (c.failedSince(mark)) return core::fail(std::string(kNoWindow));
  return {};
}

}  // namespace

std::optional<WindowPlace> windowPlace(WindowHandle window) {
  if (window == 0) return std::nullopt;
  const Connection c;
  if (!c) return std::nullopt;
  Display* dpy = c.get();
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(dpy, window, &attrs) == 0) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
    return std::nullopt;
  // The frame the window manager drew around it: left, right, top, bottom.
  const Atoms a(dpy);
  const auto frame = longsProperty(dpy, window, a.netFrameExtents, XA_CARDINAL);
  if (frame && frame->size() == 4) {
    x -= static_cast<int>((*frame)[0]);
    y -= static_cast<int>((*frame)[2]);
  }
  return WindowPlace{x, y, attrs.width, attrs.height};
}

core::Result<void> moveWindow(WindowHandle window, int x, int y) {
  return onWindow(window, [&](Display* dpy, const Atoms&, Window w) { XMoveWindow(dpy, w, x, y); });
}

core::Result<void> resizeWindow(WindowHandle window, int width, int height) {
  if (width <= 0 || height <= 0) return core::fail("tamanho de janela inválido");
  return onWindow(window, [&](Display* dpy, const Atoms&, Window w) {
    XResizeWindow(dpy, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
  });
}

core::Result<void> minimiseWindow(WindowHandle window) {
  return onWindow(window, [](Display* dpy, const Atoms&, Window w) {
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
  });
}

core::Result<void> hideWindow(WindowHandle window) {
  return onWindow(window, [](Display* dpy, const Atoms&, Window w) {
    XWithdrawWindow(dpy, w, DefaultScreen(dpy));
  });
}

core::Result<void> closeWindow(WindowHandle window) {
  bool asked = false;
  auto sent = onWindow(window, [&](Display* dpy, const Atoms& a, Window w) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(dpy, w, &protocols, &count) == 0) return;
    asked = std::find(protocols, protocols + count, a.wmDeleteWindow) != protocols + count;
    XFree(protocols);
    if (!asked) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = a.wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(a.wmDeleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &event);
  });
  if (!sent) return sent;
  if (!asked) return core::fail("a janela não pode ser fechada a pedido");
  return {};
}

}  // namespace corvane::platform
