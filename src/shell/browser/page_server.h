#pragma once
// The page of a browser window: the embedded files and the page's runtime
// served on 127.0.0.1, to one browser only.
//
// Who may talk to it: the browser the launcher started. It opens the address
// of a small file in the launcher's private folder, which sends it on to
// /__corvane/open with a key made for this start; that key works once and
// turns into a session cookie (HttpOnly, SameSite=Strict). Every other request
// needs the cookie, a Host header naming exactly 127.0.0.1 and our port (a
// name that some DNS answer points here is refused) and, when it has an
// Origin, ours; a POST needs our Origin. Anything else gets 403.
//
// What goes over it: the page posts each runtime message (bridge.h) with an id
// to /__corvane/message and gets 202 at once; the answer comes, with the
// back end's events, on the stream of server-sent events at
// /__corvane/events. A stream that reconnects with the id of the last item it
// had gets what it missed (the last few thousand are kept).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/assets.h"
#include "shell/shell.h"

namespace corvane::shell::browser {

class PageServer {
 public:
  // How one posted message is answered: once, from any thread.
  using Reply = std::function<void(bool ok, Json result, std::string error)>;

  struct Options {
    const AssetTable* assets = nullptr;
    // Maps a requested asset path ("/index.html") to the one to serve.
    std::function<std::string(std::string_view path)> assetRequestHook;
    // Served as /__corvane/runtime.js and loaded first by every HTML page.
    std::string runtimeScript;
    // The window's title, put in every HTML page's <title> (empty: the page's).
    std::string title;
    // A message from the page (its JSON object as posted, id removed).
    std::function<void(Json message, Reply reply)> onMessage;
    // An HTML page is being loaded: the page that listened is gone.
    std::function<void()> onPageLoad;
    // The private folder for the opening file (only its owner can read it).
    std::filesystem::path privateFolder;
  };

  // Listens on 127.0.0.1 at a port the system picks and serves on threads of
  // its own until stop().
  static core::Result<std::unique_ptr<PageServer>> start(Options options);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::uint16_t port() const;
  // The origin the page has: "http://127.0.0.1:<port>".
  std::string origin() const;
  // What the browser opens: a file:// address of the opening file, which
  // holds the key and is removed once the key has been used.
  std::string openingAddress() const;
  // Whether a browser has opened the page (the key was used).
  bool opened() const;

  // Sends an event to the page ({name, args} on the stream).
  void sendEvent(const std::string& name, const Json& args);

  // Ends every stream and stops serving; waits for the server's threads.
  void stop();

  struct State;

 private:
  explicit PageServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace corvane::shell::browser
