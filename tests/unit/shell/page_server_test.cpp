// The browser window's page server over real loopback connections: who gets
// in, and how messages, answers and events travel.
#include "shell/browser/page_server.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <regex>

#include "core/path_text.h"
#include "support/eventually.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace corvane::shell::browser {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;
using testing::rawRequest;

// The upper-case <HEAD> in kPage checks that the server finds the head tag in that spelling too.
constexpr std::string_view kScript = "let x = 1;";
constexpr std::string_view kPage = "<!doctype html><html><HEAD><title>t</title></head>";
// The table points into the string literals behind kScript and kPage, which last for the whole
// program.
const std::array<EmbeddedFile, 2> kFiles = {{
    {"app.js", reinterpret_cast<const unsigned char*>(kScript.data()), kScript.size()},
    {"index.html", reinterpret_cast<const unsigned char*>(kPage.data()), kPage.size()},
}};

struct Served {
  testing::TempDir dir;
  AssetTable assets{kFiles};
  std::mutex mu;
  std::vector<Json> messages;  // guarded by mu
  int loads = 0;               // guarded by mu
  std::unique_ptr<PageServer> server;
  std::string host, origin;

  Served() {
    PageServer::Options o;
    o.assets = &assets;
    o.runtimeScript = "window.runtime = {};";
    // The title holds & < and > so that the page check below can see them escaped as HTML
    // entities.
    o.title = "Ana & <Bia>";
    o.privateFolder = dir / "private";
    o.onPageLoad = [this] {
      std::lock_guard lock(mu);
      ++loads;
    };
    // Echoes each call's method; anything else is refused.
    o.onMessage = [this](Json msg, PageServer::Reply reply) {
      {
        std::lock_guard lock(mu);
        messages.push_back(msg);
      }
      // A call is answered with its method name as the result. Anything else gets ok false and the
      // text "recusada", which the stream test looks for.
      if (msg.value("kind", "") == "call") {
        reply(true, msg.value("method", ""), {});
      } else {
        reply(false, nullptr, "recusada");
      }
    };
    // start gives either the server or an error whose message is printed when the check fails.
    auto started = PageServer::start(std::move(o));
    EXPECT_TRUE(started) << started.error().message();
    server = std::move(*started);
    host = "127.0.0.1:" + std::to_string(server->port());
    origin = "http://" + host;
  }

  // The key the opening file sends the browser on with.
  std::string key() const {
    // The key is the first run of lowercase hex after "key=" in the HTML opening file the server
    // wrote.
    const std::string file = openingFile();
    const std::string html = testing::readText(core::pathFromUtf8(file));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(html, m, std::regex("key=([0-9a-f]+)")));
    return m[1];
  }
  // The file of the opening address (file:///home/... or file:///C:/...).
  std::string openingFile() const {
    const std::string address = server->openingAddress();
    EXPECT_TRUE(address.starts_with("file:///")) << address;
    std::string path;
    for (std::size_t i = std::string("file://").size(); i < address.size(); ++i) {
      if (address[i] == '%' && i + 2 < address.size()) {
        path.push_back(static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        path.push_back(address[i]);
      }
    }
    if (path.size() > 2 && path[2] == ':') path.erase(0, 1);  // a drive letter
    return path;
  }

  testing::RawReply send(const std::string& method, const std::string& target,
                         const std::string& headers, const std::string& body = "") {
    std::string request =
        method + " " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n";
    // The length is sent with any body, and also on a POST without one, so an empty POST states
    // zero.
    if (!body.empty() || method == "POST")
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return rawRequest(server->port(), request + "\r\n" + body);
  }

  // Opens the page as the browser does; the session's cookie.
  std::string enter() {
    const auto reply = send("GET", "/__corvane/open?key=" + key(), "Host: " + host + "\r\n");
    EXPECT_EQ(reply.status, 200) << reply.head;
    std::smatch m;
    const std::string set = reply.header("Set-Cookie");
    // The session must be the first item of Set-Cookie, named corvane and holding hex digits.
    EXPECT_TRUE(std::regex_search(set, m, std::regex("^corvane=([0-9a-f]+);")));
    return m[1];
  }
};

TEST(PageServer, OnlyTheBrowserThatOpenedItGetsIn) {
  Served s;
  const std::string file = s.openingFile();
  ASSERT_TRUE(std::filesystem::exists(core::pathFromUtf8(file)));
  const std::string key = s.key();
  const std::string hostLine = "Host: " + s.host + "\r\n";

  // Before the key is used nothing is served, and a wrong key opens nothing.
  EXPECT_EQ(s.send("GET", "/index.html", hostLine).status, 403);
  // A key of the right length but different digits, or no key at all, is also refused, and the
  // server stays unopened.
  EXPECT_EQ(s.send("GET", "/__corvane/open?key=" + std::string(key.size(), '0'), hostLine).status,
            403);
  EXPECT_EQ(s.send("GET", "/__corvane/open", hostLine).status, 403);
  EXPECT_FALSE(s.server->opened());

  // The key works once: it becomes a cookie only scripts of other sites and
  // the page's own scripts cannot see, and its file is gone.
  const auto in = s.send("GET", "/__corvane/open?key=" + key, hostLine);
  ASSERT_EQ(in.status, 200) << in.head;
  // The open reply's body sends the browser on to /index.html with location.replace.
  EXPECT_NE(in.body.find("location.replace('/index.html')"), std::string::npos) << in.body;
  const std::string cookie = in.header("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_TRUE(s.server->opened());
  // The opening file is deleted once the key is used, so the key can no longer be read from disk.
  EXPECT_FALSE(std::filesystem::exists(core::pathFromUtf8(file)));
  EXPECT_EQ(s.send("GET", "/__corvane/open?key=" + key, hostLine).status, 403);  // a second client
  // Set-Cookie starts with "corvane=", 8 characters, so the session value runs from index 8 to the
  // first ';'.
  const std::string session = cookie.substr(8, cookie.find(';') - 8);
  const std::string withCookie = "Cookie: corvane=" + session + "\r\n";

  const auto page = s.send("GET", "/index.html", hostLine + withCookie);
  EXPECT_EQ(page.status, 200) << page.head;
  // The served page gains a notranslate meta tag and the runtime script tag right after the head
  // tag, and its title is replaced by the option's title, escaped for HTML.
  EXPECT_EQ(page.body,
            "<!doctype html><html><HEAD><meta name=\"google\" content=\"notranslate\">"
            "<script src=\"/__corvane/runtime.js\"></script>"
            "<title>Ana &amp; &lt;Bia&gt;</title></head>");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");

  const std::string post = "{\"id\":1,\"kind\":\"call\",\"method\":\"M\"}";
  struct Case {
    const char* what;
    std::string method, target, headers;
    int status;
  };
  // Each case changes one thing in an otherwise good request: the cookie, the Host line, the
  // Origin or the method. 404 comes only for a missing asset requested properly. "a wrong cookie"
  // reuses the spent key as the cookie value.
  const Case cases[] = {
      {"the runtime", "GET", "/__corvane/runtime.js", hostLine + withCookie, 200},
      {"an asset", "GET", "/app.js", hostLine + withCookie, 200},
      {"a missing asset", "GET", "/nope.js", hostLine + withCookie, 404},
      {"our own origin", "GET", "/app.js", hostLine + withCookie + "Origin: " + s.origin + "\r\n",
       200},
      {"no cookie", "GET", "/app.js", hostLine, 403},
      {"a wrong cookie", "GET", "/app.js", hostLine + "Cookie: corvane=" + key + "\r\n", 403},
      {"two cookies of our name", "GET", "/app.js",
       hostLine + "Cookie: corvane=" + session + "; corvane=x\r\n", 403},
      {"a rebound name", "GET", "/app.js",
       "Host: evil.example:" + std::to_string(s.server->port()) + "\r\n" + withCookie, 403},
      {"localhost", "GET", "/app.js",
       "Host: localhost:" + std::to_string(s.server->port()) + "\r\n" + withCookie, 403},
      {"no port", "GET", "/app.js", "Host: 127.0.0.1\r\n" + withCookie, 403},
      {"two hosts", "GET", "/app.js", hostLine + hostLine + withCookie, 403},
      {"a foreign origin", "GET", "/app.js",
       hostLine + withCookie + "Origin: http://evil.example\r\n", 403},
      {"a post without an origin", "POST", "/__corvane/message", hostLine + withCookie, 403},
      {"a post from elsewhere", "POST", "/__corvane/message",
       hostLine + withCookie + "Origin: null\r\n", 403},
  };
  for (const auto& c : cases) {
    // POST cases carry a well-formed call body, so their 403 can only come from the missing or
    // foreign Origin.
    const auto reply = s.send(c.method, c.target, c.headers, c.method == "POST" ? post : "");
    EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head;
  }
  std::lock_guard lock(s.mu);
  EXPECT_TRUE(s.messages.empty());  // no refused post reached the shell
  EXPECT_EQ(s.loads, 1);
}

// Reads a stream until `text` has come (bounded by eventually()).
bool streamed(RawConnection& stream, std::string_view text) {
  // Each round gives the connection up to 20 ms through closedWithin and then searches everything
  // received so far; eventually decides when to give up.
  return testing::eventually([&] {
    stream.closedWithin(20ms);
    return stream.received().find(text) != std::string::npos;
  });
}

TEST(PageServer, MessagesAreAnsweredOnTheStreamWithTheEventsInOrder) {
  Served s;
  const std::string session = s.enter();
  // Posts and streams both need the session cookie, the exact host and the server's own origin.
  const std::string headers =
      "Host: " + s.host + "\r\nCookie: corvane=" + session + "\r\nOrigin: " + s.origin + "\r\n";
  const std::string streamHeaders = headers + "Connection: close\r\n";

  // What is sent while no page listens waits for the first stream.
  s.server->sendEvent("early", Json::array({1}));
  RawConnection stream(s.server->port());
  ASSERT_TRUE(stream.send("GET /__corvane/events HTTP/1.1\r\n" + streamHeaders + "\r\n"));
  // An event is framed as an event-stream item of type "event" whose data is a JSON object holding
  // the args and the name.
  ASSERT_TRUE(streamed(stream, "event: event\ndata: {\"args\":[1],\"name\":\"early\"}\n\n"));
  EXPECT_NE(stream.received().find("text/event-stream"), std::string::npos);

  auto reply = s.send("POST", "/__corvane/message", headers,
                      R"({"id":"p:1","kind":"call","method":"Ping","args":[]})");
  // The POST itself only gets 202; the call's answer comes as a stream item carrying the same id.
  EXPECT_EQ(reply.status, 202) << reply.head;
  ASSERT_TRUE(streamed(stream, R"(data: {"id":"p:1","ok":true,"result":"Ping"})"));
  reply = s.send("POST", "/__corvane/message", headers, R"({"id":"p:2","kind":"log"})");
  EXPECT_EQ(reply.status, 202);
  // The handler refuses the log message, so its item has ok false and the handler's error text.
  ASSERT_TRUE(streamed(stream, R"(data: {"error":"recusada","id":"p:2","ok":false})"));
  {
    std::lock_guard lock(s.mu);
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_FALSE(s.messages[0].contains("id"));  // the transport's id stays with it
  }

  // Not a message: refused at once, never handed on.
  EXPECT_EQ(s.send("POST", "/__corvane/message", headers, "[1,2]").status, 400);
  // A JSON array and a call without its members get 400. A body of 2 << 20 bytes, i.e. 2 MiB of
  // spaces, gets 413 for its size.
  EXPECT_EQ(s.send("POST", "/__corvane/message", headers, R"({"kind":"call"})").status, 400);
  EXPECT_EQ(s.send("POST", "/__corvane/message", headers, std::string(2 << 20, ' ')).status, 413);

  // A reconnect names the last item it had and gets what came after it; a
  // new page's stream starts with what no page has had yet.
  for (int i = 0; i < 3; ++i) s.server->sendEvent("n", Json::array({i}));
  // Seeing args [2] means all three "n" events have reached the stream.
  ASSERT_TRUE(streamed(stream, R"("args":[2])"));
  const std::smatch ids = [&] {
    std::smatch m;
    const std::string& got = stream.received();
    // Captures the id of the item carrying args [0], the first of the three.
    std::regex_search(got, m, std::regex("id: (\\d+)\nevent: event\ndata: \\{\"args\":\\[0\\]"));
    return m;
  }();
  ASSERT_FALSE(ids.empty());
  RawConnection again(s.server->port());
  // Last-Event-ID names that item, so the new stream must resume with [1] and [2] and leave out
  // [0].
  ASSERT_TRUE(again.send("GET /__corvane/events HTTP/1.1\r\n" + streamHeaders +
                         "Last-Event-ID: " + ids[1].str() + "\r\n\r\n"));
  ASSERT_TRUE(streamed(again, R"("args":[2])"));
  EXPECT_EQ(again.received().find(R"("args":[0])"), std::string::npos);
  EXPECT_NE(again.received().find(R"("args":[1])"), std::string::npos);
  // Opening the newer stream closes the older one.
  EXPECT_TRUE(stream.closedWithin(5s));  // the older stream ends

  RawConnection fresh(s.server->port());
  ASSERT_TRUE(fresh.send("GET /__corvane/events HTTP/1.1\r\n" + streamHeaders + "\r\n"));
  ASSERT_TRUE(streamed(fresh, "text/event-stream"));  // the older stream has ended
  s.server->sendEvent("later", Json::array());
  ASSERT_TRUE(streamed(fresh, "later")) << fresh.received();
  // A stream opened without Last-Event-ID does not replay items already delivered to an earlier
  // stream.
  EXPECT_EQ(fresh.received().find(R"("args":[2])"), std::string::npos);

  // Stopping ends the stream.
  s.server->stop();
  EXPECT_TRUE(fresh.closedWithin(5s));
}

}  // namespace
}  // namespace corvane::shell::browser
