// The update host's own behaviour, spoken to with raw requests: what it refuses to serve (paths
// out of its root), the bytes a range gets, requests it cannot read, and how it holds up against
// connections that say nothing (time-out, bounded workers).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/path_text.h"
#include "support/eventually.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "update_host.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RawConnection;
using testing::rawGet;
using testing::RawReply;
using testing::rawRequest;

RawReply ask(const updatehost::UpdateHost& host, const std::string& request) {
  return rawRequest(testing::portOf(host.baseURL()), request);
}

// The threads of this process right now.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(UpdateHostRequests, UnreadableRequestsGet400AndTheHostKeepsServing) {
  testing::TempDir root;
  testing::writeText(root / "data" / "file.bin", "the file");
  updatehost::UpdateHost host(root.path());
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"an escape that is not hex", rawGet("/data/%zz.bin"), 400},
      {"half a hex escape", rawGet("/data/%g1.bin"), 400},
      {"a lone % at the end", rawGet("/data/file.bin%"), 400},
      {"one digit after % at the end", rawGet("/data/file.bin%4"), 400},
      {"only a %", rawGet("/%"), 400},
      {"a broken escape before the query", rawGet("/data/%z?x=%41"), 400},
      {"no target at all", "GET\r\n\r\n", 400},
      {"a target that is not a path", rawGet("file.bin"), 400},
      {"a range that is not a number", rawGet("/data/file.bin", "Range: bytes=abc-\r\n"), 400},
      {"a range with no end mark", rawGet("/data/file.bin", "Range: bytes=3\r\n"), 400},
      {"a range that ends before it starts", rawGet("/data/file.bin", "Range: bytes=5-1\r\n"), 400},
      {"a range with neither end", rawGet("/data/file.bin", "Range: bytes=-\r\n"), 400},
      {"a range in another unit", rawGet("/data/file.bin", "Range: items=0-1\r\n"), 400},
      {"a request head over 64 KiB",
       rawGet("/data/file.bin", "X-Filler: " + std::string(70'000, 'x') + "\r\n"), 431},
      {"a good escape", rawGet("/data/%66ile.bin"), 200},
      {"a good escape in upper case", rawGet("/data/file%2Ebin"), 200},
      {"a good range", rawGet("/data/file.bin", "Range: bytes=4-\r\n"), 206},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ask(host, c.request).status, c.status);
    const auto again = ask(host, rawGet("/data/file.bin"));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "the file");
  }
}

// --- paths: nothing outside the root ---

// "/a/b" written with every "/" after the first as `slash` ("%2F", "%2f", "\").
std::string withSeparator(const fs::path& absolute, const std::string& slash) {
  std::string s = core::pathToUtf8(absolute);
  std::string out = "/";
  for (std::size_t i = 1; i < s.size(); ++i) out += s[i] == '/' ? slash : std::string(1, s[i]);
  return out;
}

TEST(UpdateHostPaths, NothingOutsideTheRootIsServedAndFilesUnderItAre) {
  testing::TempDir base;
  const fs::path root = base / "host";
  testing::writeText(root / "data" / "file.bin", "the file");
  testing::writeText(root / "data" / "a..b.bin", "dots in the name");
  testing::writeText(base / "secret.key", "SECRET signing key");
  fs::create_symlink(base / "secret.key", root / "data" / "link.key");         // leads out
  fs::create_directory_symlink(base.path(), root / "out");                     // a folder that does
  fs::create_symlink(root / "data" / "file.bin", root / "data" / "same.bin");  // stays in
  fs::create_symlink("file.bin", root / "data" / "relative.bin");              // stays in
  const fs::path secret = fs::canonical(base / "secret.key");
  ASSERT_TRUE(secret.is_absolute());
  updatehost::UpdateHost host(root);
  const RawReply missing = ask(host, rawGet("/data/no-such-file.bin"));
  ASSERT_EQ(missing.status, 404);

  const struct {
    const char* what;
    std::string target;
  } refused[] = {
      {"an absolute path after //", "/" + core::pathToUtf8(secret)},
      {"//etc/passwd", "//etc/passwd"},
      {"an absolute path after %2F", "/%2F" + core::pathToUtf8(secret).substr(1)},
      {"every separator as %2f", "/%2f" + withSeparator(secret, "%2f").substr(1)},
      {"every separator as %2F", "/%2F" + withSeparator(secret, "%2F").substr(1)},
      {"a name with escaped separators", withSeparator(secret, "%2F")},
      {"an empty segment inside", "/data//file.bin"},
      {"..", "/../secret.key"},
      {".. after a folder", "/data/../../secret.key"},
      {".. that stays inside", "/data/../data/file.bin"},
      {"%2e%2e", "/%2e%2e/secret.key"},
      {"%2E%2E", "/%2E%2E/secret.key"},
      {"half-escaped ..", "/.%2e/secret.key"},
      {"%2e%2e after a folder", "/data/%2e%2e/%2e%2e/secret.key"},
      {".", "/./data/file.bin"},
      {"a backslash", "/..\\secret.key"},
      {"backslashes as separators", "/data\\..\\..\\secret.key"},
      {"%5c", "/..%5csecret.key"},
      {"%5C", "/..%5Csecret.key"},
      {"every separator as a backslash", "/\\" + withSeparator(secret, "\\").substr(1)},
      {"a NUL", "/data/file.bin%00.txt"},
      {"a newline", "/data/file.bin%0D%0AX-Forged:%20yes"},
      {"a symbolic link that leads out of the root", "/data/link.key"},
      {"a folder link that leads out of the root", "/out/secret.key"},
      {"the root itself", "/"},
      {"a folder", "/data"},
      {"a folder with a slash", "/data/"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.target);
    const RawReply r = ask(host, rawGet(c.target));
    // Just as a missing file: nothing tells what is there.
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.head, missing.head);
    EXPECT_EQ(r.body, missing.body);
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
  }

  const struct {
    const char* what;
    std::string target;
    std::string body;
  } served[] = {
      {"a file", "/data/file.bin", "the file"},
      {"a file with an escape", "/data/%66ile.bin", "the file"},
      {"a query that looks like a path", "/data/file.bin?x=/../../secret.key", "the file"},
      {"two dots inside a name", "/data/a..b.bin", "dots in the name"},
      {"a link that stays in the root", "/data/same.bin", "the file"},
      {"a relative link that stays in the root", "/data/relative.bin", "the file"},
  };
  for (const auto& c : served) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.target);
    const RawReply r = ask(host, rawGet(c.target));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(host.requests("/data/file.bin"), 3);
  EXPECT_EQ(host.requests("/etc/passwd"), 0);  // refused paths are not counted
}

// A root given as a relative path or through a link of its own still serves its files, and
// still nothing outside it.
TEST(UpdateHostPaths, ARootThroughALinkServesItsOwnFilesOnly) {
  testing::TempDir base;
  testing::writeText(base / "real" / "file.bin", "the file");
  testing::writeText(base / "secret.key", "SECRET");
  fs::create_directory_symlink(base / "real", base / "root-link");
  updatehost::UpdateHost host(base / "root-link");
  EXPECT_EQ(ask(host, rawGet("/file.bin")).body, "the file");
  EXPECT_EQ(ask(host, rawGet("/../secret.key")).status, 404);
  EXPECT_EQ(ask(host, rawGet("/%2e%2e/secret.key")).status, 404);
}

// --- ranges ---

TEST(UpdateHostRanges, ARangeGetsExactlyItsBytes) {
  testing::TempDir root;
  testing::writeText(root / "ten.bin", "0123456789");
  testing::writeText(root / "empty.bin", "");
  testing::writeText(root / "ignore.bin", "0123456789");
  testing::writeText(root / "refuse.bin", "0123456789");
  updatehost::UpdateHost host(root.path());
  host.misbehave("/ignore.bin", updatehost::Misbehaviour{.ignoreRange = true});
  host.misbehave("/refuse.bin", updatehost::Misbehaviour{.refuseRange = true});
  host.misbehave("/other.bin", updatehost::Misbehaviour{.content = std::string("abcdef")});

  const struct {
    const char* path;
    const char* range;  // "" for none
    int status;
    std::string body;
    std::string contentRange;  // "" for none
  } cases[] = {
      {"/ten.bin", "", 200, "0123456789", ""},
      {"/ten.bin", "bytes=0-1", 206, "01", "bytes 0-1/10"},
      {"/ten.bin", "bytes=5-9", 206, "56789", "bytes 5-9/10"},
      {"/ten.bin", "bytes=9-9", 206, "9", "bytes 9-9/10"},
      {"/ten.bin", "bytes=5-100", 206, "56789", "bytes 5-9/10"},  // an end past the file's
      {"/ten.bin", "bytes=4-", 206, "456789", "bytes 4-9/10"},    // resume
      {"/ten.bin", "bytes=0-", 206, "0123456789", "bytes 0-9/10"},
      {"/ten.bin", "bytes=-3", 206, "789", "bytes 7-9/10"},  // the last bytes
      {"/ten.bin", "bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"/ten.bin", "bytes=10-", 416, "", "bytes */10"},  // the start at the end
      {"/ten.bin", "bytes=12-20", 416, "", "bytes */10"},
      {"/ten.bin", "bytes=-0", 416, "", "bytes */10"},
      {"/ten.bin", "bytes=0-1,5-9", 200, "0123456789", ""},  // several: not supported, ignored
      {"/empty.bin", "bytes=0-", 416, "", "bytes */0"},
      {"/ignore.bin", "bytes=0-1", 200, "0123456789", ""},
      {"/refuse.bin", "bytes=0-1", 416, "", ""},
      {"/other.bin", "bytes=1-2", 206, "bc", "bytes 1-2/6"},
      {"/other.bin", "bytes=4-", 206, "ef", "bytes 4-5/6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.range);
    const std::string header = *c.range ? std::string("Range: ") + c.range + "\r\n" : "";
    const RawReply r = ask(host, rawGet(c.path, header));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.header("Content-Range"), c.contentRange);
  }
  EXPECT_EQ(host.rangesSeen("/ten.bin").at(1), "bytes=0-1");
}

// --- connections ---

TEST(UpdateHostConnections, AHalfRequestIsDroppedAtTheReceiveTimeout) {
  testing::TempDir root;
  testing::writeText(root / "file.bin", "the file");
  updatehost::UpdateHost host(root.path(), {.receiveTimeout = 500ms});
  const auto port = testing::portOf(host.baseURL());

  const struct {
    const char* what;
    std::string sent;
  } cases[] = {
      {"nothing at all", ""},
      {"a request line", "GET /file.bin HTTP/1.1\r\n"},
      {"all but the blank line", "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection half(port);
    ASSERT_TRUE(half.connected());
    const auto start = Clock::now();
    ASSERT_TRUE(half.send(c.sent));
    EXPECT_TRUE(half.closedWithin(5s));
    EXPECT_GE(since(start), 400ms);  // by the time-out, not at once
    EXPECT_EQ(half.received(), "");  // and without an answer
  }

  // Sent a byte at a time, each well within the time-out: the whole head is still late.
  RawConnection drip(port);
  const std::string head =
      "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(60, 'x') + "\r\n\r\n";
  const auto start = Clock::now();
  bool closed = false;
  for (const char ch : head) {
    if (!drip.send(std::string_view(&ch, 1)) || drip.closedWithin(100ms)) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed) << "the whole head was taken, a byte per 100 ms";
  EXPECT_LT(since(start), 3s);
  EXPECT_EQ(drip.received(), "");

  const RawReply r = ask(host, rawGet("/file.bin"));  // the host goes on serving
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "the file");
}

TEST(UpdateHostConnections, IdleConnectionsHoldNoMoreThanTheCapAndANormalRequestIsAnswered) {
  testing::TempDir root;
  testing::writeText(root / "file.bin", "the file");
  const std::size_t before = threadCount();
  constexpr std::size_t kCap = 4;
  updatehost::UpdateHost host(root.path(), {.receiveTimeout = 500ms, .maxConnections = kCap});
  const auto port = testing::portOf(host.baseURL());

  // Three times the cap of idle connections, every other one with half a request.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 12; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(idle.back()->connected());
    if (i % 2) {
      ASSERT_TRUE(idle.back()->send("GET /file.bin HTTP/1.1\r\n"));
    }
  }
  std::this_thread::sleep_for(200ms);  // the first ones are taken up, within their time-out
  // The acceptor and a worker per connection served at once, no more.
  EXPECT_LE(threadCount(), before + 1 + kCap);

  // Queued behind them all, answered once they have been dropped: 13 connections over 4
  // workers take up to 4 rounds of the 500 ms time-out.
  const auto start = Clock::now();
  const RawReply r = ask(host, rawGet("/file.bin"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "the file");
  EXPECT_LT(since(start), 8s);
  for (auto& c : idle) EXPECT_TRUE(c->closedWithin(5s));
  EXPECT_LE(threadCount(), before + 1 + kCap);
}

// A reader that takes nothing of a large answer is dropped at the send time-out, so it holds
// its worker no longer; the next connection is served by it.
TEST(UpdateHostConnections, AReaderThatStopsReadingIsDroppedAtTheSendTimeout) {
  testing::TempDir root;
  testing::writeText(root / "big.bin", std::string(32 << 20, 'b'));  // more than socket buffers
  testing::writeText(root / "file.bin", "the file");
  updatehost::UpdateHost host(root.path(), {.sendTimeout = 300ms, .maxConnections = 1});
  const auto port = testing::portOf(host.baseURL());

  RawConnection stuck(port);
  ASSERT_TRUE(stuck.send(rawGet("/big.bin")));
  ASSERT_TRUE(testing::eventually([&] { return host.requests("/big.bin") == 1; }, 5s));
  const auto start = Clock::now();
  const RawReply r = ask(host, rawGet("/file.bin"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "the file");
  EXPECT_LT(since(start), 8s);
}

}  // namespace
}  // namespace corvane
