#include "shell/browser/page_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/path_text.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "platform/files.h"

namespace corvane::shell::browser {
namespace {

constexpr std::string_view kPrefix = "/__corvane/";
constexpr std::string_view kCookie = "corvane";
// The items a reconnecting stream can still be given.
constexpr std::size_t kBacklog = 4096;
// A message larger than this is refused: the page's calls are small.
constexpr std::size_t kMaxMessage = std::size_t{1} << 20;
// An idle stream says something this often, so a browser that went away
// without closing is noticed.
constexpr auto kKeepAlive = std::chrono::seconds(15);

std::string randomToken() {
  auto bytes = crypto::randomBytes(32);
  if (!bytes) return {};
  return crypto::toHex(*bytes);
}

// The value of cookie `name` among the request's Cookie headers; empty when
// it has none. Two of that name count as none: a cookie set by someone else
// for the same host must not be chosen between.
std::string cookieValue(const httplib::Request& req, std::string_view name) {
  std::string found;
  int seen = 0;
  const std::size_t headers = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < headers; ++i) {
    const std::string line = req.get_header_value("Cookie", i);
    std::string_view rest = line;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view pair = core::trimView(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos || core::trimView(pair.substr(0, eq)) != name) continue;
      found = std::string(core::trimView(pair.substr(eq + 1)));
      ++seen;
    }
  }
  return seen == 1 ? found : std::string();
}

// One named header, exactly once; empty when absent or repeated.
std::string singleHeader(const httplib::Request& req, const char* name) {
  return req.get_header_value_count(name) == 1 ? req.get_header_value(name) : std::string();
}

// Text as HTML: the characters that would be markup escaped.
std::string escapedHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Puts the runtime's script before anything else of an HTML page and, when
// there is one, the window's title in its <title>.
std::string withRuntime(std::string_view html, std::string_view title) {
  // (The page is the launcher's own text: a browser must not offer to
  // translate it.)
  static constexpr std::string_view kTag =
      "<meta name=\"google\" content=\"notranslate\">"
      "<script src=\"/__corvane/runtime.js\"></script>";
  std::string out(html);
  if (!title.empty()) {
    const std::string lower = core::toLower(out.substr(0, std::min<std::size_t>(out.size(), 4096)));
    const auto open = lower.find("<title>");
    const auto close = lower.find("</title>");
    if (open != std::string::npos && close != std::string::npos && close > open) {
      const std::size_t from = open + std::string_view("<title>").size();
      out.replace(from, close - from, escapedHtml(title));
    }
  }
  const std::string lower = core::toLower(out.substr(0, std::min<std::size_t>(out.size(), 4096)));
  auto at = lower.find("<head");
  if (at != std::string::npos) at = lower.find('>', at);
  const std::size_t insert = at == std::string::npos ? 0 : at + 1;
  out.insert(insert, kTag);
  return out;
}

// A path as a URL's path: every byte but letters, digits and -._~/: as %XX
// (UTF-8 text stays UTF-8, escaped).
std::string percentEncoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        std::string_view("-._~/:").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

void noStore(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
}

void refuse(httplib::Response& res, int status, std::string_view why) {
  res.status = status;
  noStore(res);
  res.set_content(std::string(why), "text/plain; charset=utf-8");
}

}  // namespace

// What the server's threads and the shell share.
struct PageServer::State {
  Options opt;
  httplib::Server http;
  std::thread listener;
  std::uint16_t port = 0;
  std::string origin;   // http://127.0.0.1:<port>
  std::string host;     // 127.0.0.1:<port>
  std::string key;      // in the opening file; works once
  std::string session;  // the cookie's value
  std::filesystem::path openingFile;

  std::mutex mu;
  std::condition_variable changed;
  bool opened = false;       // guarded by mu
  bool stopping = false;     // guarded by mu
  std::uint64_t lastId = 0;  // guarded by mu: the id of the newest item
  std::deque<std::pair<std::uint64_t, std::string>> items;  // guarded by mu
  std::uint64_t delivered = 0;         // guarded by mu: the newest item a stream was given
  std::uint64_t streamGeneration = 0;  // guarded by mu: a new stream ends the older

  // Adds one frame of the stream ("event: <type>\ndata: <json>\n\n").
  void push(std::string_view type, const Json& data) {
    std::lock_guard lock(mu);
    if (stopping) return;
    const std::uint64_t id = ++lastId;
    std::string frame = "id: " + std::to_string(id) + "\nevent: " + std::string(type) +
                        "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) +
                        "\n\n";
    items.emplace_back(id, std::move(frame));
    while (items.size() > kBacklog) items.pop_front();
    changed.notify_all();
  }

  // The gate every request passes: our Host, our Origin when there is one (and
  // always on a POST), and the session's cookie except on the way in.
  bool allowed(const httplib::Request& req, httplib::Response& res) {
    if (singleHeader(req, "Host") != host) {
      refuse(res, 403, "proibido");
      return false;
    }
    const std::size_t origins = req.get_header_value_count("Origin");
    if (origins > 1 || (origins == 1 && req.get_header_value("Origin") != origin) ||
        (req.method == "POST" && origins != 1)) {
      refuse(res, 403, "proibido");
      return false;
    }
    if (req.path == "/__corvane/open") return true;
    const std::string cookie = cookieValue(req, kCookie);
    if (cookie.empty() || !crypto::constantTimeEqual(cookie, session)) {
      refuse(res, 403, "proibido");
      return false;
    }
    return true;
  }

  void open(const httplib::Request& req, httplib::Response& res) {
    const std::string given = req.get_param_value("key");
    {
      std::lock_guard lock(mu);
      if (opened || given.empty() || !crypto::constantTimeEqual(given, key)) {
        refuse(res, 403, "proibido");
        return;
      }
      opened = true;
    }
    std::error_code ec;
    std::filesystem::remove(openingFile, ec);  // its key is spent
    // The page is then loaded by a navigation of our own origin: a browser
    // sends a SameSite=Strict cookie on that one, never on a redirect of the
    // navigation the opening file began.
    noStore(res);
    res.set_header("Set-Cookie",
                   std::string(kCookie) + "=" + session + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_content(
        "<!doctype html><meta charset=\"utf-8\"><title>Corvane Launcher</title>"
        "<script>location.replace('/index.html');</script>",
        "text/html; charset=utf-8");
  }

  void message(const httplib::Request& req, httplib::Response& res) {
    Json msg = Json::parse(req.body, nullptr, false);
    if (!msg.is_object() || !msg.contains("id")) {
      refuse(res, 400, "mensagem inválida");
      return;
    }
    Json id = std::move(msg["id"]);
    msg.erase("id");
    res.status = 202;
    noStore(res);
    opt.onMessage(std::move(msg),
                  [this, id = std::move(id)](bool ok, Json result, std::string error) {
                    Json answer{{"id", id}, {"ok", ok}};
                    if (ok) {
                      answer["result"] = std::move(result);
                    } else {
                      answer["error"] = std::move(error);
                    }
                    push("answer", answer);
                  });
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    std::uint64_t after = 0;
    const std::string last = singleHeader(req, "Last-Event-ID");
    if (!last.empty()) std::from_chars(last.data(), last.data() + last.size(), after);
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mu);
      generation = ++streamGeneration;
      changed.notify_all();  // the older stream ends
      // A new stream (a page loaded, not a reconnect) gets what no stream
      // has had yet and all that comes later.
      if (last.empty()) after = delivered;
    }
    noStore(res);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, after, generation](std::size_t, httplib::DataSink& sink) mutable {
          std::string out;
          {
            std::unique_lock lock(mu);
            const bool woke = changed.wait_for(lock, kKeepAlive, [&] {
              return stopping || streamGeneration != generation || lastId > after;
            });
            if (stopping || streamGeneration != generation) {
              lock.unlock();
              sink.done();
              return true;
            }
            if (!woke) {
              out = ": idle\n\n";
            } else {
              for (const auto& [id, frame] : items) {
                if (id > after) out += frame;
              }
              after = lastId;
              delivered = std::max(delivered, lastId);
            }
          }
          return sink.write(out.data(), out.size());
        });
  }

  void asset(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (path == "/") path = "/index.html";
    if (opt.assetRequestHook) path = opt.assetRequestHook(path);
    std::optional<EmbeddedFile> file;
    if (opt.assets) file = opt.assets->find(path);
    if (!file) {
      refuse(res, 404, "não encontrado");
      return;
    }
    std::string type(mimeTypeFor(file->path));
    const std::string_view bytes(reinterpret_cast<const char*>(file->data), file->size);
    noStore(res);
    if (type == "text/html") {
      if (opt.onPageLoad) opt.onPageLoad();
      res.set_content(withRuntime(bytes, opt.title), "text/html; charset=utf-8");
      return;
    }
    if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
    res.set_content(std::string(bytes), type.c_str());
  }
};

core::Result<std::unique_ptr<PageServer>> PageServer::start(Options options) {
  auto s = std::make_shared<State>();
  s->opt = std::move(options);
  s->key = randomToken();
  s->session = randomToken();
  if (s->key.empty() || s->session.empty())
    return core::fail("servidor da página: sem números aleatórios do sistema");

  httplib::Server& http = s->http;
  http.set_payload_max_length(kMaxMessage);
  http.set_keep_alive_timeout(5);
  State* st = s.get();
  http.set_pre_routing_handler([st](const httplib::Request& req, httplib::Response& res) {
    return st->allowed(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                 : httplib::Server::HandlerResponse::Handled;
  });
  http.Get("/__corvane/open", [st](const auto& req, auto& res) { st->open(req, res); });
  http.Get("/__corvane/runtime.js", [st](const auto&, auto& res) {
    noStore(res);
    res.set_content(st->opt.runtimeScript, "text/javascript; charset=utf-8");
  });
  http.Post("/__corvane/message", [st](const auto& req, auto& res) { st->message(req, res); });
  http.Get("/__corvane/events", [st](const auto& req, auto& res) { st->events(req, res); });
  http.Get(".*", [st](const auto& req, auto& res) {
    if (std::string_view(req.path).starts_with(kPrefix)) {
      refuse(res, 404, "não encontrado");
      return;
    }
    st->asset(req, res);
  });

  const int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return core::fail("servidor da página: não foi possível escutar em 127.0.0.1");
  s->port = static_cast<std::uint16_t>(port);
  s->host = "127.0.0.1:" + std::to_string(port);
  s->origin = "http://" + s->host;

  // The opening file: only its owner can read the key in it. It sends the
  // browser on at once and is removed when the key is used.
  s->openingFile =
      s->opt.privateFolder / core::pathFromUtf8("open-" + s->key.substr(0, 16) + ".html");
  const std::string target = s->origin + "/__corvane/open?key=" + s->key;
  const std::string html =
      "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
      "<title>Corvane Launcher</title><script>location.replace(" +
      Json(target).dump() + ");</script>";
  if (auto st2 = platform::createFolders(s->opt.privateFolder, 0700); !st2)
    return std::unexpected(st2.error());
  if (auto st2 = platform::writeFileAtomic(s->openingFile, html, 0600); !st2)
    return std::unexpected(st2.error());

  s->listener = std::thread([st] { st->http.listen_after_bind(); });
  return std::unique_ptr<PageServer>(new PageServer(std::move(s)));
}

PageServer::PageServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

PageServer::~PageServer() { stop(); }

std::uint16_t PageServer::port() const { return state_->port; }
std::string PageServer::origin() const { return state_->origin; }

std::string PageServer::openingAddress() const {
  std::string path = core::pathToGenericUtf8(std::filesystem::absolute(state_->openingFile));
  if (!path.starts_with('/')) path.insert(0, "/");  // C:/... on Windows
  return "file://" + percentEncoded(path);
}

bool PageServer::opened() const {
  std::lock_guard lock(state_->mu);
  return state_->opened;
}

void PageServer::sendEvent(const std::string& name, const Json& args) {
  state_->push("event", Json{{"name", name}, {"args", args}});
}

void PageServer::stop() {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping && !state_->listener.joinable()) return;
    state_->stopping = true;
    state_->changed.notify_all();
  }
  state_->http.stop();
  if (state_->listener.joinable()) state_->listener.join();
  std::error_code ec;
  std::filesystem::remove(state_->openingFile, ec);
}

}  // namespace corvane::shell::browser
