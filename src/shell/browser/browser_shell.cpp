#include "shell/browser/browser_shell.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/top_windows.h"
#include "shell/bridge.h"
#include "shell/browser/page_server.h"
#include "shell/browser/system.h"
#include "shell/event_bus.h"
#include "shell/single_instance.h"
#include "shell/worker_pool.h"

namespace corvane::shell::browser {
namespace {

// How long the browser gets to close its window before it is ended.
constexpr auto kCloseGrace = std::chrono::seconds(5);
// How often the wait for the window's end looks at the process's stop requests.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

// The browser's switches: the page as an app window with a profile of its
// own, and none of a browser's own business (first-run pages, the
// default-browser question, the translation offer, the restore bubble, its
// background traffic). CORVANE_BROWSER_FLAGS adds more, separated by blanks.
std::vector<std::string> browserArguments(const AppOptions& o, const std::string& address) {
  std::vector<std::string> args = {
      "--app=" + address,
      "--user-data-dir=" + core::pathToUtf8(o.browserProfile),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate,TranslateUI",
      "--disable-session-crashed-bubble",
      "--hide-crash-restore-bubble",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // The profile keeps no passwords: no desktop keyring is asked to unlock.
      "--password-store=basic",
      "--window-size=" + std::to_string(o.window.width) + "," + std::to_string(o.window.height),
  };
  // WebDriver reaches the page through the browser's debugging port, which
  // the browser picks and writes into the profile (DevToolsActivePort).
  if (o.automation) args.push_back("--remote-debugging-port=0");
  if (const auto extra = platform::getEnv("CORVANE_BROWSER_FLAGS")) {
    std::istringstream words(*extra);
    for (std::string word; words >> word;) args.push_back(word);
  }
  return args;
}

class BrowserShell final : public Runtime {
 public:
  explicit BrowserShell(const AppOptions& options) : opt_(options) {}

  core::Status run() {
    // A browser's window takes the keyboard when it shows and when it is
    // clicked: it cannot be a window that must leave it with the game.
    if (!opt_.window.activateOnShow)
      return core::fail("esta janela não pode abrir no navegador: ela nunca deve tomar o teclado");
    auto program = findBrowser();
    if (!program) {
      showStartError(program.error().message());
      return std::unexpected(program.error());
    }

    PageServer::Options so;
    so.assets = opt_.assets;
    so.assetRequestHook = opt_.assetRequestHook;
    so.runtimeScript = pageRuntimeScript(opt_.bound, PageTransport::Http);
    so.title = opt_.window.title;
    so.privateFolder = opt_.browserProfile;
    so.onMessage = [this](Json msg, PageServer::Reply reply) {
      handleMessage(std::move(msg), std::move(reply));
    };
    so.onPageLoad = [this] {
      std::lock_guard lock(mu_);
      pageReady_ = false;  // events wait for the new page
    };
    auto server = PageServer::start(std::move(so));
    if (!server) return std::unexpected(server.error());
    server_ = std::move(*server);

    if (opt_.onStartup) core::runGuarded("startup", [&] { opt_.onStartup(*this); });

    auto child = platform::ChildProcess::start(
        {*program, browserArguments(opt_, server_->openingAddress()), {}, {}});
    if (!child) {
      shutdown();
      return core::fail("abrir a janela no navegador " + core::pathToUtf8(*program) + ": " +
                        child.error().message());
    }
    browser_ = std::move(*child);
    std::thread follower([this] {
      (void)browser_->wait();
      std::lock_guard lock(mu_);
      browserEnded_ = true;
      changed_.notify_all();
    });

    // A polite stop of the process (the session ending, `kill`) quits too.
    watchStopRequests();
    bool quitting = false;
    {
      std::unique_lock lock(mu_);
      while (!changed_.wait_for(lock, kStopPoll, [&] { return quit_ || browserEnded_; })) {
        if (stopRequested()) quit_ = true;
      }
      quitting = quit_;
    }
    // The back end quit: the window closes the way its close button closes
    // it, and the browser that does not let it go is ended.
    if (!ended()) {
      if (const auto w = window()) (void)platform::closeWindow(w);
      std::unique_lock lock(mu_);
      if (!changed_.wait_for(lock, kCloseGrace, [&] { return browserEnded_; })) {
        lock.unlock();
        browser_->kill();
      }
    }
    follower.join();
    shutdown();
    // A browser that ends by itself before it ever asked for the page did not
    // show it (it could not start, or it handed the address to another of its
    // own).
    if (!quitting && !server_->opened()) {
      const std::string why =
          "o navegador " + core::pathToUtf8(*program) + " fechou sem abrir a janela do launcher";
      showStartError(why);
      return core::fail(why);
    }
    return {};
  }

  // --- Runtime -----------------------------------------------------------------

  void emit(const std::string& name, Json args) override {
    if (!args.is_array()) args = Json::array({std::move(args)});
    bus_.dispatch(pool_, name, args);
    std::lock_guard lock(mu_);
    if (pageReady_) {
      server_->sendEvent(name, args);
    } else {
      pending_.emplace_back(name, std::move(args));  // sent once the page listens
    }
  }
  std::uint64_t on(const std::string& name, EventListener listener) override {
    return bus_.on(name, std::move(listener));
  }
  void off(std::uint64_t id) override { bus_.off(id); }

  // The browser draws the window: it is driven through the desktop.
  void show() override { (void)platform::activateWindow(window()); }
  void hide() override { (void)platform::hideWindow(window()); }
  void minimise() override { (void)platform::minimiseWindow(window()); }
  void unminimise() override { (void)platform::activateWindow(window()); }
  void setPosition(int x, int y) override { (void)platform::moveWindow(window(), x, y); }
  std::pair<int, int> position() override {
    const auto p = platform::windowPlace(window());
    return p ? std::pair{static_cast<int>(p->x), static_cast<int>(p->y)} : std::pair{0, 0};
  }
  void setSize(int width, int height) override {
    (void)platform::resizeWindow(window(), width, height);
  }
  std::pair<int, int> size() override {
    const auto p = platform::windowPlace(window());
    return p ? std::pair{static_cast<int>(p->width), static_cast<int>(p->height)} : std::pair{0, 0};
  }
  // A browser's window takes no size limits from another program: the page
  // lays itself out for any size.
  void setMinSize(int, int) override {}
  void setMaxSize(int, int) override {}
  void quit() override {
    std::lock_guard lock(mu_);
    quit_ = true;
    changed_.notify_all();
  }

  void openURL(const std::string& url) override {
    if (!isWebAddress(url)) {
      logError("endereço recusado (apenas http e https): " + url);
      return;
    }
    if (auto st = openInDefaultBrowser(url); !st) logError(st.error().message());
  }
  FileChoice openFileDialog(const std::string& title,
                            const std::vector<FileFilter>& filters) override {
    return chooseFile(window(), title, filters);
  }

 private:
  bool ended() {
    std::lock_guard lock(mu_);
    return browserEnded_;
  }

  // The browser's window that shows the page: a top-level window of the
  // browser or of a process it started, the largest when there are several
  // (a browser may keep small helper windows). 0 until it shows.
  platform::WindowHandle window() {
    if (!browser_) return 0;
    {
      std::lock_guard lock(mu_);
      if (window_ != 0 && platform::windowPlace(window_)) return window_;
    }
    const auto pids = platform::processTreePIDs(browser_->pid());
    platform::WindowHandle best = 0;
    std::int64_t bestArea = -1;
    for (const auto& w : platform::listTopWindows()) {
      if (std::find(pids.begin(), pids.end(), w.pid) == pids.end()) continue;
      if (w.width * w.height > bestArea) {
        best = w.handle;
        bestArea = w.width * w.height;
      }
    }
    std::lock_guard lock(mu_);
    window_ = best;
    return best;
  }

  void handleMessage(Json msg, PageServer::Reply reply) {
    auto read = readPageMessage(msg);
    if (!read) {
      reply(false, nullptr, read.error());
      return;
    }
    PageMessage m = std::move(*read);
    switch (m.kind) {
      case PageMessage::Kind::Call: {
        if (m.object != opt_.bound.name) {
          reply(false, nullptr, "objeto desconhecido: " + m.object);
          return;
        }
        auto job = [this, method = m.method, args = m.args, reply] {
          CallOutcome out = invoke(opt_.bound, method, args);
          reply(out.ok, std::move(out.result), std::move(out.error));
        };
        if (!pool_.submit(job)) reply(false, nullptr, "o launcher está ocupado");
        return;
      }
      case PageMessage::Kind::Emit:
        bus_.dispatch(pool_, m.name, m.args);
        reply(true, nullptr, {});
        return;
      case PageMessage::Kind::Window: {
        // The browser's frame moves the window: the page's drag is not needed.
        if (m.op == "drag") {
          reply(true, nullptr, {});
          return;
        }
        auto job = [this, op = m.op, args = m.args, reply] {
          reply(true, runWindowOperation(*this, op, args), {});
        };
        if (!pool_.submit(job)) reply(false, nullptr, "o launcher está ocupado");
        return;
      }
      case PageMessage::Kind::Log:
        if (m.error) {
          logError(m.message);
        } else {
          logInfo(m.message);
        }
        reply(true, nullptr, {});
        return;
      case PageMessage::Kind::Ready: {
        std::lock_guard lock(mu_);
        pageReady_ = true;
        for (auto& [name, args] : pending_) server_->sendEvent(name, args);
        pending_.clear();
        reply(true, nullptr, {});
        return;
      }
    }
  }

  // No new calls; the back end's hook; the calls already accepted answered;
  // then the page server goes.
  void shutdown() {
    if (opt_.onShutdown) core::runGuarded("shutdown", opt_.onShutdown);
    pool_.stop();
    if (server_) server_->stop();
  }

  const AppOptions& opt_;
  WorkerPool pool_{8, 4096};
  EventBus bus_;
  std::unique_ptr<PageServer> server_;
  std::shared_ptr<platform::ChildProcess> browser_;

  std::mutex mu_;  // guards the members below
  std::condition_variable changed_;
  bool quit_ = false;
  bool browserEnded_ = false;
  bool pageReady_ = false;
  std::vector<std::pair<std::string, Json>> pending_;
  platform::WindowHandle window_ = 0;
};

}  // namespace

core::Status run(const AppOptions& options, const SecondInstanceData& self) {
  return runAsFirstInstance(options, self, [&] {
    BrowserShell shell(options);
    return shell.run();
  });
}

}  // namespace corvane::shell::browser
