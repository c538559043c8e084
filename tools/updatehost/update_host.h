#pragma once
// A static file server on 127.0.0.1 for the updater's tests and benchmarks, and the demo's update
// host; files are streamed from disk. It can misbehave per file: reset the connection after some
// bytes, stall mid-body, ignore or refuse ranges, answer an error status, drip slowly, or serve
// other bytes than the file. One request per connection (Connection: close).
//
// What it serves: only regular files under the root. The path is taken apart at "/" and each
// segment decoded on its own; a path with an empty segment ("//etc/passwd", "/a//b", "/dir/"), a
// "." or ".." segment (also as "%2e%2e"), a backslash, or an escape that decodes to "/", "\", a
// NUL or another control character ("%2F", "%5c", "%00", ...) is refused. The rest is resolved
// on the filesystem (symbolic links followed) and served only when the resolved path is still
// under the resolved root: a link that leads out of the root is refused too. Every refused path
// gets the same 404 as a missing file (and is not counted, logged or matched against the
// misbehaviour rules), so the answer says nothing about what exists outside the root.
//
// Ranges: "bytes=A-B" (B past the end is cut to the end), "bytes=A-" (resume) and "bytes=-N" (the
// last N bytes) get 206 with exactly those bytes and their Content-Range; a start at or past the
// end (or "bytes=-0") gets 416 with "Content-Range: bytes */<size>"; several ranges at once
// ("bytes=0-1,5-9") are not supported and, as HTTP allows, ignored: the whole file with 200.
// A request it cannot read (a broken "%xx" escape, a range it does not know, "B" before "A")
// gets 400; a request head over 64 KiB gets 431.
//
// Connections: at most HostOptions::maxConnections are served at once, on as many worker threads
// (started as needed, then kept); further connections wait in the listen backlog until a worker
// is free. A connection whose whole request head has not arrived within receiveTimeout of its
// being taken up is closed without an answer, however slowly the bytes trickle in; one whose
// reader takes nothing of the answer for sendTimeout is dropped. So idle or half-sent
// connections hold a worker for receiveTimeout at most.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::updatehost {

struct Misbehaviour {
  int times = 1'000'000;  // for how many requests of the file (then it behaves)
  std::optional<std::size_t> resetAfter = std::nullopt;  // bytes of body, then a TCP reset
  std::optional<std::size_t> stallAt = std::nullopt;     // bytes of body, then silence for stallFor
  std::chrono::milliseconds stallFor{0};
  bool ignoreRange = false;                           // whole file with 200
  bool refuseRange = false;                           // 416 to a range request
  int status = 0;                                     // answer this status instead (404, 500, ...)
  std::size_t dripBytesPerSecond = 0;                 // send slowly
  std::optional<std::string> content = std::nullopt;  // serve these bytes instead of the file
};

struct HostOptions {
  // The whole request head must arrive within this, counted from when a worker takes the
  // connection up; then the connection is closed without an answer.
  std::chrono::milliseconds receiveTimeout{std::chrono::seconds(5)};
  // A send of the answer that makes no progress for this long drops the connection (a reader that
  // stopped reading). Misbehaviours (stall, drip) are the host's own waits and do not count.
  std::chrono::milliseconds sendTimeout{std::chrono::seconds(30)};
  // Connections served at once (worker threads); more wait in the listen backlog. At least 1.
  std::size_t maxConnections = 32;
};

class UpdateHost {
 public:
  explicit UpdateHost(std::filesystem::path root, HostOptions options = {});
  ~UpdateHost();
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;

  std::string baseURL() const;                              // "http://127.0.0.1:<port>/"
  void misbehave(const std::string& path, Misbehaviour m);  // path like "/element/a.bin"
  int requests(const std::string& path) const;
  std::vector<std::string> rangesSeen(const std::string& path) const;  // "bytes=1000-" or ""
  // Called (from the connection's thread) for every request it reads: the
  // decoded path and the Range header ("" without one). Set it before use.
  void onRequest(std::function<void(const std::string& path, const std::string& range)> f);

 private:
  enum class Head { Read, TooLarge, Gone };
  void serve();
  void work();           // a worker: takes accepted connections up in turn
  void handle(int fd);   // one connection, closed at the end
  void respond(int fd);  // reads the request and answers it
  Head readHead(int fd, std::string& head) const;  // within receiveTimeout
  // The file a checked path ("/data/a.bin") names, opened for reading; -1 when it is missing,
  // not a regular file, or not under the root once links are resolved.
  int openUnderRoot(const std::string& path) const;

  std::filesystem::path root_;
  HostOptions options_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::map<std::string, Misbehaviour> rules_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::vector<std::string>> ranges_;
  std::function<void(const std::string&, const std::string&)> onRequest_;
  // The worker pool, guarded by mu_: accepted connections not yet taken up, and how many
  // connections are queued or being served (never more than maxConnections; the acceptor
  // accepts only while a slot is free). There are always at least as many workers as active
  // connections, and never more than maxConnections.
  std::condition_variable wake_;  // a connection queued, a slot freed, or stopping
  std::deque<int> queue_;
  std::size_t active_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace corvane::updatehost
