#pragma once
// One connection of this process to the X display, for the platform's X11
// services (Linux implementations only). Its protocol errors are counted rather
// than fatal, and a connection that breaks is marked broken rather than ending
// the process; the errors of every other connection of the process (a GTK
// window's, say) still go to the handlers that were there before.

#include <X11/Xlib.h>

namespace corvane::platform::x11 {

class Connection {
 public:
  // Opens $DISPLAY; false (operator bool) when there is none.
  Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Waits for every answer (unless broken), then closes.
  ~Connection();

  explicit operator bool() const { return dpy_ != nullptr; }
  Display* get() const { return dpy_; }

  // Errors so far; hand it to failedSince to learn whether the requests sent in
  // between failed.
  unsigned long errorMark() const;
  // Waits for the answers to every request sent so far.
  bool failedSince(unsigned long mark) const;
  // The link to the server was lost: every later request does nothing.
  bool broken() const;

 private:
  Display* dpy_ = nullptr;
};

}  // namespace corvane::platform::x11
