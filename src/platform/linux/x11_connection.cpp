#include "platform/linux/x11_connection.h"

#include <mutex>
#include <unordered_map>

namespace corvane::platform::x11 {
namespace {

// Xlib hands protocol errors (and lost links) to one handler for the whole
// process, and its default handlers end the process. Windows vanish between two
// requests (BadWindow) and keys belong to other programs (BadAccess) as a matter
// of course, so the connections opened here are registered and their errors only
// counted; errors of every other connection go to the handler that was there
// before.
struct ConnectionState {
  unsigned long errors = 0;
  bool broken = false;
};

struct ErrorRegistry {
  std::mutex mu;
  std::unordered_map<Display*, ConnectionState> connections;  // ours
  XErrorHandler previous = nullptr;
  XIOErrorHandler previousIO = nullptr;
};

ErrorRegistry& registry() {
  // Never destroyed: other connections may report errors while the process ends.
  static auto* r = new ErrorRegistry;
  return *r;
}

int onXError(Display* dpy, XErrorEvent* event) {
  auto& r = registry();
  XErrorHandler previous = nullptr;
  {
    const std::lock_guard lock(r.mu);
    if (const auto it = r.connections.find(dpy); it != r.connections.end()) {
      ++it->second.errors;
      return 0;
    }
    previous = r.previous;
  }
  return previous != nullptr ? previous(dpy, event) : 0;
}

// A lost link: ours are marked broken (the display's own exit handler below then
// returns, and Xlib turns every later call on it into nothing); the others get
// the handler that was there before.
int onXIOError(Display* dpy) {
  auto& r = registry();
  XIOErrorHandler previous = nullptr;
  {
    const std::lock_guard lock(r.mu);
    if (const auto it = r.connections.find(dpy); it != r.connections.end()) {
      it->second.broken = true;
      return 0;
    }
    previous = r.previousIO;
  }
  return previous != nullptr ? previous(dpy) : 0;
}

void keepProcess(Display*, void*) {}

void installErrorHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    auto& r = registry();
    const std::lock_guard lock(r.mu);
    r.previous = XSetErrorHandler(onXError);
    r.previousIO = XSetIOErrorHandler(onXIOError);
  });
}

}  // namespace

Connection::Connection() {
  installErrorHandlers();
  dpy_ = XOpenDisplay(nullptr);
  if (dpy_ == nullptr) return;
  XSetIOErrorExitHandler(dpy_, keepProcess, nullptr);
  auto& r = registry();
  const std::lock_guard lock(r.mu);
  r.connections[dpy_] = ConnectionState{};
}

Connection::~Connection() {
  if (dpy_ == nullptr) return;
  // Every answer is in (and its errors counted) before the connection leaves
  // the registry; closing sends nothing that could fail.
  if (!broken()) XSync(dpy_, False);
  {
    auto& r = registry();
    const std::lock_guard lock(r.mu);
    r.connections.erase(dpy_);
  }
  XCloseDisplay(dpy_);
}

unsigned long Connection::errorMark() const {
  auto& r = registry();
  const std::lock_guard lock(r.mu);
  return r.connections[dpy_].errors;
}

bool Connection::failedSince(unsigned long mark) const {
  XSync(dpy_, False);
  return errorMark() != mark;
}

bool Connection::broken() const {
  auto& r = registry();
  const std::lock_guard lock(r.mu);
  return r.connections[dpy_].broken;
}

}  // namespace corvane::platform::x11
