/*
 * Tries to grab Ctrl+Shift plus a digit on the root window from a fresh connection, then lets go
 * at once. A BadAccess reported to a temporary error handler means another client holds the key.
 */
#include "hotkey_probe.h"

#include <X11/Xlib.h>

namespace corvane::testing {
namespace {
// Set by the handler, since Xlib error handlers take no user data; reset before each probe.
bool refused = false;
int noteRefusal(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) refused = true;
  return 0;
}
}  // namespace

bool hotkeyIsFree(char digit) {
  Display* d = XOpenDisplay(nullptr);
  // Without a display, the key counts as not free.
  if (d == nullptr) return false;
  refused = false;
  auto* previous = XSetErrorHandler(noteRefusal);
  const char name[2] = {digit, '\0'};
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
  XGrabKey(d, code, ControlMask | ShiftMask, DefaultRootWindow(d), False, GrabModeAsync,
           GrabModeAsync);
  // Waits for the server's reply, so a refused grab's error reaches the handler before `refused`
  // is read.
  XSync(d, False);
  XUngrabKey(d, code, ControlMask | ShiftMask, DefaultRootWindow(d));
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return !refused;
}

}  // namespace corvane::testing
