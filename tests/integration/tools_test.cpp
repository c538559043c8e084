// The test tools themselves: the update host's answer to requests it cannot
// read.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "update_host.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Sends `request` as it is to the host and answers the status code of the reply
// (0: no reply) and its body. Reads are bounded, so a silent host fails the
// test instead of hanging it.
std::pair<int, std::string> ask(const updatehost::UpdateHost& host, const std::string& request) {
  const std::string base = host.baseURL();  // "http://127.0.0.1:<port>/"
  const auto port = static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return {0, ""};
  const auto bodyAt = answer.find("\r\n\r\n");
  return {std::stoi(answer.substr(9, 3)), bodyAt == std::string::npos ? "" : answer.substr(bodyAt + 4)};
}

std::string get(const std::string& target, const std::string& extraHeaders = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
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
      {"an escape that is not hex", get("/data/%zz.bin"), 400},
      {"half a hex escape", get("/data/%g1.bin"), 400},
      {"a lone % at the end", get("/data/file.bin%"), 400},
      {"one digit after % at the end", get("/data/file.bin%4"), 400},
      {"only a %", get("/%"), 400},
      {"a broken escape before the query", get("/data/%z?x=%41"), 400},
      {"no target at all", "GET\r\n\r\n", 400},
      {"a target that is not a path", get("file.bin"), 400},
      {"a range that is not a number", get("/data/file.bin", "Range: bytes=abc-\r\n"), 400},
      {"a range with no end mark", get("/data/file.bin", "Range: bytes=3\r\n"), 400},
      {"a good escape", get("/data/%66ile.bin"), 200},
      {"a good escape in upper case", get("/data/file%2Ebin"), 200},
      {"a good range", get("/data/file.bin", "Range: bytes=4-\r\n"), 206},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ask(host, c.request).first, c.status);
    const auto [status, body] = ask(host, get("/data/file.bin"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "the file");
  }
}

}  // namespace
}  // namespace corvane
