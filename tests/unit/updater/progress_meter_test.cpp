// The pace of the updater's progress reports, on a clock the test moves.
#include "updater/progress_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane::updater {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressMeter::Clock;

// One call of the meter: the time since it started, the work done so far, whether to force a
// report, and the reading expected.
struct Step {
  std::chrono::milliseconds at;  // since the meter started
  std::int64_t done;
  bool force;
  std::optional<ProgressMeter::Reading> want;  // none: no report due
};

// Only percent, speed and time left are set here; the numeric pace fields keep their defaults.
ProgressMeter::Reading reading(double percent, std::string speed, std::string eta) {
  return {percent, std::move(speed), std::move(eta)};
}

TEST(ProgressMeter, ReportsWhenDueWithThePercentTheSpeedAndTheTimeLeft) {
  struct Case {
    const char* name;
    ProgressMeter::Options options;
    std::vector<Step> steps;
  };
  // Worked example: at 150 ms with 600 of 10,000 done, the forced report shows 6 percent. The
  // speed is 4,000 bytes per second, shown as 3.9 KB/s with 1,024 bytes per KB. The 9,400 bytes
  // left take 2.35 s, shown as 00:00:02. The unforced step at 349 ms is 1 ms short of 200 ms after
  // that report. In the second case 1,024 bytes beyond the 2,048 done before give 75 percent at
  // 1.0 KB/s with 1 s left.
  const Case cases[] = {
      {"the first report, then one an interval after the last, and any forced one",
       {.total = 10'000, .interval = 200ms},
       {{0ms, 0, false, reading(0, "0 B/s", "--:--:--")},
        {100ms, 500, false, std::nullopt},
        {150ms, 600, true, reading(6, "3.9 KB/s", "00:00:02")},
        {349ms, 700, false, std::nullopt},
        {350ms, 700, false, reading(7, "2.0 KB/s", "00:00:04")},
        {2000ms, 10'000, false, reading(100, "4.9 KB/s", "00:00:00")}}},
      {"work done before the meter counts in the percent, not in the speed",
       {.total = 4096, .doneBefore = 2048, .interval = 200ms},
       {{1000ms, 3072, false, reading(75, "1.0 KB/s", "00:00:01")}}},
      {"no speed before the warm-up, and a percent that stops at its cap",
       {.total = 1000, .interval = 200ms, .warmUp = 50ms, .maxPercent = 99},
       {{49ms, 500, false, reading(50, "0 B/s", "--:--:--")},
        {1000ms, 1000, false, reading(99, "1000 B/s", "00:00:00")},
        {2000ms, 1500, false, reading(99, "750 B/s", "00:00:00")}}},
      {"no total: no percent",
       {.total = 0, .interval = 200ms},
       {{1000ms, 100, false, reading(0, "100 B/s", "00:00:00")}}},
      {"a pace of items carries no sizes",
       {.total = 40, .interval = 200ms, .inBytes = false},
       {{1000ms, 10, false, reading(25, "10 B/s", "00:00:03")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The meter reads time only through the lambda, so setting now before each call moves its
    // clock.
    const Clock::time_point start{};
    Clock::time_point now = start;
    ProgressMeter meter(c.options, [&] { return now; });
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.at.count());
      now = start + s.at;
      const auto got = meter.report(s.done, s.force);
      ASSERT_EQ(got.has_value(), s.want.has_value());
      if (!got) continue;
      EXPECT_DOUBLE_EQ(got->percent, s.want->percent);
      EXPECT_EQ(got->speed, s.want->speed);
      EXPECT_EQ(got->eta, s.want->eta);
      // The same pace as numbers, for the page to write in its language.
      EXPECT_EQ(got->total, c.options.inBytes ? c.options.total : 0);
      EXPECT_EQ(got->done, c.options.inBytes ? std::min(s.done, c.options.total) : 0);
      // bytesPerSecond is positive exactly when the speed text is not 0 B/s.
      EXPECT_EQ(got->bytesPerSecond > 0, s.want->speed != "0 B/s");
    }
  }
}

TEST(ProgressMeter, TheShareOfAnItemAndTheEventOfAReading) {
  // share is a percentage of one item capped at 100: 50 of 200 is 25, and 300 of 200 is 100.
  EXPECT_DOUBLE_EQ(ProgressMeter::share(50, 200), 25);
  EXPECT_DOUBLE_EQ(ProgressMeter::share(300, 200), 100);
  EXPECT_DOUBLE_EQ(ProgressMeter::share(0, 0), 100);  // an empty file is whole at once

  ProgressMeter::Reading r = reading(40, "2.0 KB/s", "00:00:03");
  r.done = 4096;
  r.total = 10'240;
  r.bytesPerSecond = 2048;
  // The last two arguments are the total percent and then the file percent. The byte fields pass
  // through to the JSON as doneBytes, totalBytes and bytesPerSecond.
  const ProgressEvent e = r.event(kStateDownloading, "big.pck", 40, 25);
  EXPECT_EQ(e.state, kStateDownloading);
  EXPECT_EQ(e.filename, "big.pck");
  EXPECT_DOUBLE_EQ(e.totalPercent, 40);
  EXPECT_DOUBLE_EQ(e.filePercent, 25);
  EXPECT_EQ(e.downloadSpeed, "2.0 KB/s");
  EXPECT_EQ(e.remainingTime, "00:00:03");
  const nlohmann::json j = e;
  EXPECT_EQ(j["doneBytes"], 4096);
  EXPECT_EQ(j["totalBytes"], 10'240);
  EXPECT_DOUBLE_EQ(j["bytesPerSecond"].get<double>(), 2048);
}

}  // namespace
}  // namespace corvane::updater
