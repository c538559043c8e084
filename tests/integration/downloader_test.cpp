// The updater's downloads against a misbehaving file server on 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "update_host.h"
#include "updater/downloader.h"
#include "updater/manager.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updatehost::Misbehaviour;

// Draws each byte from a Mersenne Twister seeded with 42, so equal sizes give equal content. The
// fixture file and the 8'000'000-byte oversized body share their first 300000 bytes.
std::string randomBytes(std::size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Shrinks every wait so that failure paths end in milliseconds. A body that goes quiet for 500 ms
// is a timeout, and headers must arrive within 2 s. Retry waits are 10 ms and rename waits 50 ms.
DownloadSettings quick() {
  DownloadSettings s;
  s.stream.readTimeout = 500ms;
  s.stream.headerTimeout = 2s;
  s.retryUnit = 10ms;
  s.smallRetryFirst = 10ms;
  s.smallRetrySecond = 10ms;
  s.renameWait = 50ms;
  return s;
}

// Each test gets a fresh host root serving element/data.pck and an empty output folder. The
// downloader writes into part(), the .part beside dest(), and a finished file ends up at dest().
class DownloaderTest : public ::testing::Test {
 protected:
  // Keeps the served bytes in data_ so that tests can compare the downloaded file, and slices of
  // it, against exactly what the host sends.
  void SetUp() override {
    data_ = randomBytes(300000);
    testing::writeText(root_ / "element" / "data.pck", data_);
  }
  std::string url() const { return host_.baseURL() + "element/data.pck"; }
  fs::path dest() const { return out_ / "data.pck"; }
  fs::path part() const { return out_ / "data.pck.part"; }

  // Declaration order matters: root_ is built before host_, which takes its path, and is destroyed
  // after it.
  testing::TempDir root_;
  testing::TempDir out_;
  updatehost::UpdateHost host_{root_.path()};
  // Every test shares quick() settings here; tests needing longer or more numerous waits build a
  // separate Downloader.
  Downloader dl_{quick()};
  std::string data_;
};

// A .part holding the first 1000 correct bytes must produce exactly one request, ranged
// "bytes=1000-", with no full fetch first. The first progress value already exceeds 1000, so
// reports count the resumed bytes too.
TEST_F(DownloaderTest, ResumesFromThePartFileWithARangeRequest) {
  testing::writeText(part(), data_.substr(0, 1000));
  std::vector<std::int64_t> seen;
  auto r = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(),
                                       [&](std::int64_t b) { seen.push_back(b); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(fs::exists(dest()));  // complete: in place
  EXPECT_EQ(r->bytes, 300000);
  EXPECT_EQ(host_.rangesSeen("/element/data.pck"), std::vector<std::string>{"bytes=1000-"});
  ASSERT_FALSE(seen.empty());
  EXPECT_GT(seen.front(), 1000);
  EXPECT_TRUE(testing::readText(dest()) == data_) << "the file differs from the served one";
  EXPECT_FALSE(fs::exists(part()));
}

// The host ignores Range and sends the whole body, so the 1000 stale 'x' bytes must be thrown
// away. The first progress report stays within 64 KiB, showing the count restarted with the new
// body.
TEST_F(DownloaderTest, AWholeFileAnswerToARangeStartsOver) {
  testing::writeText(part(), std::string(1000, 'x'));  // not even the right bytes
  host_.misbehave("/element/data.pck", Misbehaviour{.ignoreRange = true});
  std::vector<std::int64_t> seen;
  auto r = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(),
                                       [&](std::int64_t b) { seen.push_back(b); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(testing::readText(dest()) == data_) << "the file differs from the served one";
  EXPECT_LE(seen.front(), 65536);
}

// A 416 answer to a resume is final: the .part is deleted and the host sees exactly one request,
// with no retry.
TEST_F(DownloaderTest, ARefusedRangeDeletesThePartAndFailsWithoutRetry) {
  testing::writeText(part(), data_.substr(0, 1000));
  host_.misbehave("/element/data.pck", Misbehaviour{.refuseRange = true});
  auto r = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "erro servidor status: 416");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(host_.requests("/element/data.pck"), 1);
}

// With the .part already at 300000 bytes, the request asks for "bytes=300000-" and the host
// answers 416.
TEST_F(DownloaderTest, ACompletePartIsFinishedWhenTheHostHasNothingMoreToSend) {
  // A run killed between the last byte and the rename leaves the whole file in
  // the .part; the host answers the range after its end with 416.
  testing::writeText(part(), data_);
  // The trailing 300000 is the size the caller expects. Because the .part matches it, the 416
  // means nothing is left to send, and the .part is renamed into place.
  auto r = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(), nullptr, 3,
                                       static_cast<std::int64_t>(data_.size()));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(fs::exists(dest()));  // complete: in place
  EXPECT_EQ(r->bytes, static_cast<std::int64_t>(data_.size()));
  EXPECT_TRUE(testing::readText(dest()) == data_) << "the file differs from the served one";
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(host_.rangesSeen("/element/data.pck"), std::vector<std::string>{"bytes=300000-"});

  // A .part longer than the file the caller expects is no such case.
  testing::writeText(part(), data_ + "tail");
  // A .part of 300004 bytes is longer than the expected 300000, so the same 416 stays an error.
  // httpStatusOf recovers 416 from it.
  auto longer = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(), nullptr, 3,
                                            static_cast<std::int64_t>(data_.size()));
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message(), "erro servidor status: 416");
  EXPECT_EQ(httpStatusOf(longer.error()), 416);
}

// The limit is 16484 - 50 = 16434 bytes against a 16484-byte file. Dripping at 5000 bytes per
// second keeps the reads small. The download must fail without being retryable, and must leave no
// file at the destination.
TEST_F(DownloaderTest, ATailLostWhenThePartIsClosedIsAFailureNotAFile) {
  // Small pieces, so that a buffered writer would keep the last of them until
  // the file is closed; the disk takes all but the last few bytes.
  const std::string small = data_.substr(0, 16384 + 100);
  testing::writeText(root_ / "element" / "small.pck", small);
  host_.misbehave("/element/small.pck", Misbehaviour{.dripBytesPerSecond = 5000});
  // r starts as a successful empty outcome only so it can be assigned inside the block. The
  // assertion proves the call replaced it with a failure.
  core::Result<DownloadOutcome> r = DownloadOutcome{};
  {
    // The limit lives only in this block.
    testing::FileSizeLimit full(small.size() - 50);
    r = dl_.downloadFileWithRetries(core::Context::background(),
                                    host_.baseURL() + "element/small.pck", out_ / "small.pck",
                                    nullptr);
  }
  ASSERT_FALSE(r) << "a file cut short was reported complete";
  EXPECT_FALSE(isRetryableDownloadErr(r.error()));
  EXPECT_FALSE(fs::exists(out_ / "small.pck"));
}

// An 8'000'000-byte body is served against an expected 300000. Progress never passes 300000, and
// the error is an IntegrityMismatch whose message names 300000. Neither file is left, and the
// single request shows the refusal is not retried.
TEST_F(DownloaderTest, AHostThatSendsMoreThanTheStatedSizeIsCutOffAtIt) {
  // A host that streams far more than the index says the file holds (or
  // without end): nothing past the stated size reaches the disk.
  host_.misbehave("/element/data.pck", Misbehaviour{.content = randomBytes(8'000'000)});
  std::int64_t most = 0;
  auto r = dl_.downloadFileWithRetries(
      core::Context::background(), url(), dest(), [&](std::int64_t b) { most = std::max(most, b); },
      3, 300000);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), IntegrityMismatch)) << r.error().message();
  EXPECT_NE(r.error().message().find("mais que os 300000 bytes esperados"), std::string::npos);
  EXPECT_LE(most, 300000);
  EXPECT_FALSE(fs::exists(dest()));
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(host_.requests("/element/data.pck"), 1);  // a refusal, not a transient failure
}

// With times = 1, only the first response is cut after 100000 bytes. Exactly two requests follow:
// the first without a Range header (empty string), the second a resume.
TEST_F(DownloaderTest, AResetMidBodyIsRetriedWithResume) {
  host_.misbehave("/element/data.pck", Misbehaviour{.times = 1, .resetAfter = 100000});
  auto r = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(), nullptr);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(testing::readText(dest()) == data_) << "the file differs from the served one";
  const auto ranges = host_.rangesSeen("/element/data.pck");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  EXPECT_NE(ranges[1], "");  // the second attempt resumed
}

// A 2 s stall at byte 50000 outlasts the 500 ms read timeout. One bare attempt must fail with a
// retryable timeout and keep exactly the 50000 bytes received. Because times = 1 was used up by
// that attempt, the retrying call then resumes with "bytes=50000-".
TEST_F(DownloaderTest, AStallLongerThanTheReadLimitTimesOutAndResumes) {
  host_.misbehave("/element/data.pck", Misbehaviour{.times = 1, .stallAt = 50000, .stallFor = 2s});
  auto attempt =
      dl_.downloadFileWithCallbackAttempt(core::Context::background(), url(), dest(), nullptr);
  ASSERT_FALSE(attempt);
  EXPECT_NE(attempt.error().message().find("timeout"), std::string::npos)
      << attempt.error().message();
  EXPECT_TRUE(isRetryableDownloadErr(attempt.error()));
  EXPECT_EQ(fs::file_size(part()), 50000u);
  auto r = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(), nullptr);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(testing::readText(dest()) == data_) << "the file differs from the served one";
  EXPECT_EQ(host_.rangesSeen("/element/data.pck").back(), "bytes=50000-");
}

// The first progress report pauses the run. The 100000 bytes-per-second drip keeps the body in
// flight, so the stop lands mid-transfer and leaves a non-empty .part.
TEST_F(DownloaderTest, AStopBetweenReadsKeepsThePart) {
  // A pause ends the run's context: the transfer stops between reads as for any
  // cancellation.
  host_.misbehave("/element/data.pck", Misbehaviour{.dripBytesPerSecond = 100000});
  const core::Context run = core::Context::background().withCancel();
  // pauseRun ends the context, so the same run context stays ended for the second call below.
  auto r = dl_.downloadFileWithRetries(run, url(), dest(), [&](std::int64_t) { pauseRun(run); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), core::Cancelled)) << r.error().message();
  EXPECT_GT(fs::file_size(part()), 0u);
  EXPECT_TRUE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(dest()));
  // A stop that came before an attempt takes effect at once.
  auto again = dl_.downloadFileWithRetries(run, url(), dest(), nullptr);
  ASSERT_FALSE(again);
  EXPECT_TRUE(core::is(again.error(), core::Cancelled)) << again.error().message();
  // The second call fails before contacting the host, so the count stays at 1.
  EXPECT_EQ(host_.requests("/element/data.pck"), 1);
}

// A context cancelled from the progress callback yields Cancelled, which is not retryable. The
// host sees one request, and the .part survives for a later resume.
TEST_F(DownloaderTest, AnEndedContextStopsTheTransferAndTheWaitsAtOnce) {
  host_.misbehave("/element/data.pck", Misbehaviour{.dripBytesPerSecond = 100000});
  const core::Context ctx = core::Context::background().withCancel();
  auto r = dl_.downloadFileWithRetries(ctx, url(), dest(), [&](std::int64_t) { ctx.cancel(); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), core::Cancelled)) << r.error().message();
  EXPECT_FALSE(isRetryableDownloadErr(r.error()));
  EXPECT_EQ(host_.requests("/element/data.pck"), 1);
  EXPECT_TRUE(fs::exists(part()));  // kept for a resume
  EXPECT_FALSE(fs::exists(dest()));

  // A wait between attempts ends with the context too: a host that refuses
  // would otherwise be asked again after the retry waits.
  Downloader patient([] {
    DownloadSettings s = quick();
    // With a one-hour retry unit, any retry wait would outlast the test. Only the 300 ms deadline
    // can end the call, and it must do so with DeadlineExceeded.
    s.retryUnit = 1h;
    return s;
  }());
  testing::writeText(root_ / "element" / "other.pck", data_);
  // No times limit is set, so every attempt on other.pck is reset after 10 bytes.
  host_.misbehave("/element/other.pck", Misbehaviour{.resetAfter = 10});
  const core::Context soon = core::Context::background().withTimeout(300ms);
  auto waited = patient.downloadFileWithRetries(soon, host_.baseURL() + "element/other.pck",
                                                out_ / "other.pck", nullptr);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(core::is(waited.error(), core::DeadlineExceeded)) << waited.error().message();
}

TEST_F(DownloaderTest, ADestinationHeldForAWhileIsReplacedOnALaterTry) {
  // A non-empty directory at dest() cannot be renamed over, so each rename fails until the child
  // is removed.
  fs::create_directories(dest() / "held");  // cannot be replaced while it has content
  // Released once the whole file waits in the .part (so the first tries were
  // refused); the tries last long enough for any machine to get there.
  DownloadSettings s = quick();
  // 1000 tries at 10 ms give about 10 s of retrying, matching the helper's 2000 × 5 ms wait for
  // the full .part.
  s.renameTries = 1000;
  s.renameWait = 10ms;
  Downloader patient(s);
  std::thread release([&] {
    for (int i = 0; i < 2000; ++i) {
      std::error_code ec;
      if (fs::file_size(part(), ec) == data_.size()) break;
      std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(30ms);
    // Only the child is removed. The empty dest() directory that remains must be cleared by the
    // downloader before it renames.
    fs::remove(dest() / "held");  // the downloader itself removes what is left
  });
  auto r = patient.downloadFileWithRetries(core::Context::background(), url(), dest(), nullptr);
  release.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(testing::readText(dest()) == data_) << "the file differs from the served one";
}

// A 404 is reported as is, after a single request, and leaves no .part.
TEST_F(DownloaderTest, ErrorStatusesAreNotRetried) {
  host_.misbehave("/element/data.pck", Misbehaviour{.status = 404});
  auto r = dl_.downloadFileWithRetries(core::Context::background(), url(), dest(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "erro servidor status: 404");
  EXPECT_EQ(host_.requests("/element/data.pck"), 1);
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(DownloaderTest, ARefusedConnectionIsRetried) {
  // A port that refuses until the second attempt, then answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A zeroed address has port 0, so bind takes a free port, which getsockname then reads back.
  // Until listen is called, connections to it are refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string refusing = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x.bin";

  // One bare attempt shows the refusal is a retryable connection error.
  auto first =
      dl_.downloadFileWithCallbackAttempt(core::Context::background(), refusing, dest(), nullptr);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().message().starts_with("erro conexão: ")) << first.error().message();
  EXPECT_TRUE(isRetryableDownloadErr(first.error()));

  DownloadSettings slow = quick();
  // The opener listens after 100 ms, so the second attempt connects.
  slow.retryUnit = 500ms;  // attempt 2 comes a second after the start, attempt 3 1.5 s later
  Downloader patient(slow);
  std::thread opener([&] {
    std::this_thread::sleep_for(100ms);
    ::listen(fd, 1);
    // Never an endless wait: a downloader that gave up leaves nobody to accept.
    pollfd p{fd, POLLIN, 0};
    // The 15 s poll bounds the helper if no connection ever comes.
    if (::poll(&p, 1, 15000) <= 0) return;
    const int c = ::accept(fd, nullptr, nullptr);
    char buf[2048];
    (void)::recv(c, buf, sizeof buf, 0);
    // A minimal HTTP/1.1 answer: a 5-byte body "hello", with the connection closed after it.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  });
  auto r = patient.downloadFileWithRetries(core::Context::background(), refusing, dest(), nullptr);
  opener.join();
  ::close(fd);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(testing::readText(dest()), "hello");
}

// Two 500s followed by success take three requests in total. A 404 is also retried up to three
// requests and then surfaces as "status code 404". The body comes back untrimmed.
TEST_F(DownloaderTest, SmallFilesAreCacheBustedAndRetriedOnAnyFailure) {
  testing::writeText(root_ / "version.sw", " 1532\n");
  host_.misbehave("/version.sw", Misbehaviour{.times = 2, .status = 500});
  auto body = dl_.fetchBytesWithRetryTimeout(core::Context::background(),
                                             host_.baseURL() + "version.sw", 5s);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, " 1532\n");
  EXPECT_EQ(host_.requests("/version.sw"), 3);

  host_.misbehave("/missing.txt", Misbehaviour{.status = 404});
  auto missing = dl_.fetchBytesWithRetryTimeout(core::Context::background(),
                                                host_.baseURL() + "missing.txt", 5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "status code 404");
  EXPECT_EQ(host_.requests("/missing.txt"), 3);
}

// fetchRemoteVersion trims the file, so "  123\n" gives "123". A whitespace-only file is an error,
// and a 500 passes its status message through.
TEST_F(DownloaderTest, RemoteVersionIsTheTrimmedVersionFile) {
  Manager m(quick());
  m.applyRuntimeConfig(host_.baseURL(), false);
  testing::writeText(root_ / "version.sw", "  123\n");
  EXPECT_EQ(m.fetchRemoteVersion(core::Context::background()).value(), "123");
  testing::writeText(root_ / "version.sw", " \n");
  EXPECT_EQ(m.fetchRemoteVersion(core::Context::background()).error().message(),
            "version.sw vazio");
  host_.misbehave("/version.sw", Misbehaviour{.status = 500});
  EXPECT_EQ(m.fetchRemoteVersion(core::Context::background()).error().message(), "status code 500");
}

}  // namespace
}  // namespace corvane::updater
