#pragma once
// A static file server on 127.0.0.1 for the updater's tests and benchmarks; files
// are streamed from disk. It can misbehave per file: reset the connection after some bytes, stall
// mid-body, ignore or refuse ranges, answer an error status, drip slowly, or serve other bytes than
// the file. One request per connection (Connection: close). A request it cannot read (a broken
// "%xx" escape, a range it does not know) gets 400.

#include <atomic>
#include <chrono>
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

class UpdateHost {
 public:
  explicit UpdateHost(std::filesystem::path root);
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
  void serve();
  void handle(int fd);   // one connection, closed at the end
  void respond(int fd);  // reads the request and answers it

  std::filesystem::path root_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::map<std::string, Misbehaviour> rules_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::vector<std::string>> ranges_;
  std::function<void(const std::string&, const std::string&)> onRequest_;
  // One thread per connection; finished ones are joined as new ones come, so a
  // long-running host does not pile them up.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
};

}  // namespace corvane::updatehost
