/*
 * Tests the updater's display and address helpers: speed and remaining-time texts, cache-busting
 * and percent-encoded download addresses, and the classification of download errors by kind.
 */
#include "updater/format.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/error.h"
#include "net/http.h"
#include "updater/downloader.h"

namespace corvane::updater {
namespace {

TEST(UpdaterFormat, SpeedAndRemainingTime) {
  const std::pair<double, const char*> speeds[] = {
      {0, "0 B/s"},       {512, "512 B/s"},         {1023, "1023 B/s"},
      {2048, "2.0 KB/s"}, {1048575, "1024.0 KB/s"}, {3145728, "3.00 MB/s"}};
  // Below 1024 the speed is whole bytes per second. Up to 1048575 it is KB with one decimal, which
  // gives 1024.0. Above that it is MB with two decimals.
  for (const auto& [v, want] : speeds) EXPECT_EQ(formatSpeed(v), want) << v;

  // 100 units remain at 1 per second, which is 100 s, shown as 00:01:40. A rate of zero or below
  // gives dashes, and being done gives zeros.
  EXPECT_EQ(formatETA(50, 150, 1), "00:01:40");
  EXPECT_EQ(formatETA(50, 150, 0), "--:--:--");
  EXPECT_EQ(formatETA(50, 150, -3), "--:--:--");
  EXPECT_EQ(formatETA(200, 150, 10), "00:00:00");
  EXPECT_EQ(formatETA(0, 3600 * 123, 1), "123:00:00");  // hours are not capped

  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(formatETACount(1, 10, now), "--:--:--");  // within the first quarter second
  EXPECT_EQ(formatETACount(10, 10, now - std::chrono::seconds(5)), "--:--:--");
  EXPECT_EQ(formatETACount(0, 10, now - std::chrono::seconds(5)), "--:--:--");
  // 5 of 10 done in 10 s leaves 5 units at 0.5 per second, which is 10 s. Being already done, or
  // having nothing done, gives dashes.
  EXPECT_EQ(formatETACount(5, 10, now - std::chrono::seconds(10)), "00:00:10");
}

TEST(UpdaterFormat, Addresses) {
  // A t= number is appended with ? or with &, depending on whether the address already has a
  // query.
  EXPECT_TRUE(std::regex_match(cacheBustURL("https://h/version.sw"),
                               std::regex(R"(https://h/version\.sw\?t=\d+)")));
  EXPECT_TRUE(
      std::regex_match(cacheBustURL("https://h/a?x=1"), std::regex(R"(https://h/a\?x=1&t=\d+)")));
  // Backslashes become slashes, and repeated separators collapse. Spaces and UTF-8 are
  // percent-encoded, and so are ; , ? # %. The characters in the last case are kept as they are.
  const std::pair<const char*, const char*> paths[] = {
      {"element\\data\\my file.pck", "https://h/element/data/my%20file.pck"},
      {"\\\\element//x64\\\\ElementClient_64.exe", "https://h/element/x64/ElementClient_64.exe"},
      {"userdata/servidor-ção.txt", "https://h/userdata/servidor-%C3%A7%C3%A3o.txt"},
      {"a;b,c?d#e%f", "https://h/a%3Bb%2Cc%3Fd%23e%25f"},
      {"keep-_.~$&+:=@", "https://h/keep-_.~$&+:=@"},
  };
  for (const auto& [rel, want] : paths) EXPECT_EQ(encodeURL("https://h/", rel), want) << rel;
}

TEST(UpdaterFormat, ErrorsAreClassifiedByKindNeverByText) {
  // The transport's own failures are retried, whatever their text says (a
  // translated system message included); statuses, disk and rename errors are not,
  // even when their text (an address, a file name) looks like a transient failure.
  const core::Error transport("GET x: Verbindung zurückgesetzt", net::TransportError);
  EXPECT_TRUE(isRetryableDownloadErr(transport));
  EXPECT_TRUE(isRetryableDownloadErr(core::wrap("erro conexão", transport)));
  EXPECT_FALSE(isRetryableDownloadErr(core::Error("erro conexão: Connection reset by peer")));
  EXPECT_FALSE(
      isRetryableDownloadErr(core::Error("gravar data/timeout.bin.part: No space left on device")));

  const core::Error status("erro servidor status: 503", ServerStatus, 503);
  EXPECT_FALSE(isRetryableDownloadErr(status));
  // The status is found beneath a wrap. Text that merely reads like a status gives 0.
  EXPECT_EQ(httpStatusOf(core::wrap("falha ao baixar data/tex404.bin", status)), 503);
  EXPECT_EQ(httpStatusOf(core::Error("erro servidor status: 404")), 0);  // a text is not a status
}

}  // namespace
}  // namespace corvane::updater
