// corvane-fakeclient: a stand-in for the game client. It accepts the launcher's
// command line, opens a window titled with the role (the value of "role:", or
// "(jogo)"), appends one JSON line about how it was started to fakeclient.log
// beside the executable, and runs until SIGTERM or SIGINT, until its window is
// closed, or until exit_after_ms has passed.
//
// fakeclient.ini beside the executable shapes it; every key is optional:
//   main_size=WxH      the titled window's size (640x480)
//   hidden_window=WxH  also a top-level window "Loader" that is never shown
//   extra_window=WxH   also a second shown top-level window "Splash"
//   child=1            a child copy (same program, same arguments) opens the
//                      titled window; this process opens only the hidden one,
//                      ends the child when it is ended and ends with it
//   exit_after_ms=N    ends by itself after N ms
//   wm_name_only=1     titles only in WM_NAME, without _NET_WM_NAME
//
// Without a display it still logs its line and runs without windows.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "core/path_text.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using fakeclient::Config;
using fakeclient::readConfig;
using fakeclient::Size;
using Clock = std::chrono::steady_clock;

// Set in the environment of the copy that a `child=1` client starts.
constexpr std::string_view kChildMarker = "CORVANE_FAKECLIENT_CHILD";

fs::path executablePath(const char* argv0) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::absolute(argv0, ec) : exe;
}

// One line, one write(2) on an O_APPEND descriptor: lines of clients started
// together never interleave. Only the names of the environment's variables go
// in, never their values.
void logStart(const fs::path& file, int argc, char** argv) {
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  nlohmann::json env = nlohmann::json::array();
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    env.push_back(entry.substr(0, entry.find('=')));
  }
  std::error_code ec;
  const nlohmann::ordered_json line = {{"pid", ::getpid()},
                                       {"ppid", ::getppid()},
                                       {"args", args},
                                       {"cwd", corvane::core::pathToUtf8(fs::current_path(ec))},
                                       {"env", env}};
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::fprintf(stderr, "corvane-fakeclient: cannot write %s: %s\n", file.c_str(),
                 std::strerror(errno));
  }
  if (fd >= 0) ::close(fd);
}

// The same program with the same arguments, marked as the child. It gets the
// stop signal when this process goes, however it goes.
pid_t startChild(const fs::path& exe, char** argv, const sigset_t& originalMask) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(std::string(kChildMarker) + "=")) envStore.push_back(*e);
  }
  envStore.push_back(std::string(kChildMarker) + "=1");
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    ::sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  if (pid < 0) std::perror("corvane-fakeclient: fork");
  return pid;
}

// Ends the child: SIGTERM, then SIGKILL when it has not gone within two seconds.
void endChild(pid_t child) {
  ::kill(child, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (::waitpid(child, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return;
    }
    ::usleep(10000);
  }
}

class Windows {
 public:
  explicit Windows(Display* dpy) : dpy_(dpy) {
    const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
                           "_NET_WM_PID"};
    Atom atoms[5];
    XInternAtoms(dpy_, const_cast<char**>(names), 5, False, atoms);
    wmProtocols_ = atoms[0];
    wmDelete_ = atoms[1];
    netWmName_ = atoms[2];
    utf8String_ = atoms[3];
    netWmPid_ = atoms[4];
    const int screen = DefaultScreen(dpy_);
    XColor color{};
    background_ = XParseColor(dpy_, DefaultColormap(dpy_, screen), "#1e2a3a", &color) != 0 &&
                          XAllocColor(dpy_, DefaultColormap(dpy_, screen), &color) != 0
                      ? color.pixel
                      : BlackPixel(dpy_, screen);
  }

  // A top-level window with its title, owner pid, class and close protocol.
  Window create(const std::string& title, Size size, bool netName, bool show) {
    const int screen = DefaultScreen(dpy_);
    const Window w = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, size.width,
                                         size.height, 0, BlackPixel(dpy_, screen), background_);
    setTitle(w, title, netName);

    char name[] = "corvane-fakeclient";
    XClassHint cls{name, name};
    XSetClassHint(dpy_, w, &cls);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(dpy_, w, &hints);
    XSetWMProtocols(dpy_, w, &wmDelete_, 1);

    // _NET_WM_PID names a process of the machine in WM_CLIENT_MACHINE.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
      char* hostList[] = {host};
      XTextProperty machine{};
      if (XStringListToTextProperty(hostList, 1, &machine) != 0) {
        XSetWMClientMachine(dpy_, w, &machine);
        XFree(machine.value);
      }
    }
    long pid = ::getpid();
    XChangeProperty(dpy_, w, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);

    XSelectInput(dpy_, w, ExposureMask | StructureNotifyMask);
    if (show) XMapWindow(dpy_, w);
    windows_.push_back({w, title});
    return w;
  }

  // Handles one event; false when the program should end.
  bool handle(const XEvent& ev) {
    if (ev.type == Expose && ev.xexpose.count == 0) {
      draw(ev.xexpose.window);
    } else if (ev.type == ClientMessage && ev.xclient.message_type == wmProtocols_ &&
               static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete_) {
      return false;
    }
    return true;
  }

 private:
  struct Entry {
    Window window;
    std::string title;
  };

  // WM_NAME holds the title as ICCCM text (Latin-1 or compound text) when it
  // converts, else as UTF-8; _NET_WM_NAME always as UTF-8.
  void setTitle(Window w, const std::string& title, bool netName) {
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty text{};
    if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &text) == Success) {
      XSetWMName(dpy_, w, &text);
      XSetWMIconName(dpy_, w, &text);
      XFree(text.value);
    } else {
      XChangeProperty(dpy_, w, XA_WM_NAME, utf8String_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    }
    if (netName) {
      XChangeProperty(dpy_, w, netWmName_, utf8String_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    }
  }

  void draw(Window w) {
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [w](const Entry& e) { return e.window == w; });
    if (it == windows_.end()) return;
    const int screen = DefaultScreen(dpy_);
    GC gc = DefaultGC(dpy_, screen);
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, w, &attrs);
    XSetForeground(dpy_, gc, background_);
    XFillRectangle(dpy_, w, gc, 0, 0, static_cast<unsigned>(attrs.width),
                   static_cast<unsigned>(attrs.height));
    XSetForeground(dpy_, gc, WhitePixel(dpy_, screen));
    XDrawString(dpy_, w, gc, 20, 30, it->title.data(), static_cast<int>(it->title.size()));
  }

  Display* dpy_;
  Atom wmProtocols_ = None;
  Atom wmDelete_ = None;
  Atom netWmName_ = None;
  Atom utf8String_ = None;
  Atom netWmPid_ = None;
  unsigned long background_ = 0;
  std::vector<Entry> windows_;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path exe = executablePath(argv[0]);
  const fs::path folder = exe.parent_path();
  const Config config = readConfig(folder / "fakeclient.ini");
  const char* marker = std::getenv(std::string(kChildMarker).c_str());
  const bool isChild = marker != nullptr && std::string_view(marker) == "1";
  logStart(folder / "fakeclient.log", argc, argv);

  // The stop signals and the child's end arrive on a descriptor, polled beside
  // the display's connection.
  sigset_t handled;
  sigset_t originalMask;
  sigemptyset(&handled);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGINT);
  sigaddset(&handled, SIGCHLD);
  sigprocmask(SIG_BLOCK, &handled, &originalMask);
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("corvane-fakeclient: signalfd");
    return 1;
  }

  pid_t child = -1;
  if (config.child && !isChild) {
    child = startChild(exe, argv, originalMask);
    if (child < 0) return 1;
  }

  Display* dpy = XOpenDisplay(nullptr);
  std::optional<Windows> windows;
  if (dpy == nullptr) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "corvane-fakeclient: no display (%s); running without windows\n",
                 name != nullptr && *name != '\0' ? name : "DISPLAY not set");
  } else {
    windows.emplace(dpy);
    // The process that starts a child leaves the titled windows to it.
    if (child < 0) {
      windows->create(fakeclient::roleOf(std::vector<std::string>(argv + 1, argv + argc)),
                      config.main, !config.wmNameOnly, true);
      if (config.extra) windows->create("Splash", *config.extra, !config.wmNameOnly, true);
    }
    if (config.hidden && !isChild) {
      windows->create("Loader", *config.hidden, !config.wmNameOnly, false);
    }
    XFlush(dpy);
  }

  std::optional<Clock::time_point> deadline;
  if (config.exitAfterMs) deadline = Clock::now() + std::chrono::milliseconds(*config.exitAfterMs);
  int code = 0;
  for (bool running = true; running;) {
    while (running && dpy != nullptr && XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      running = windows->handle(ev);
    }
    if (!running) break;
    if (dpy != nullptr) XFlush(dpy);

    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = static_cast<int>(std::min<long long>(left, 60000));
    }
    pollfd fds[2] = {{signals, POLLIN, 0},
                     {dpy != nullptr ? ConnectionNumber(dpy) : -1, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) != sizeof info) continue;
      if (info.ssi_signo != SIGCHLD) break;
      int status = 0;
      if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        break;
      }
    }
  }

  if (child > 0) endChild(child);
  if (dpy != nullptr) {
    windows.reset();
    XCloseDisplay(dpy);
  }
  return code;
}
