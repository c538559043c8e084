#pragma once
// The pace of a long piece of work for its progress events (a list of file
// downloads, a package download, a package's extraction): how much of how much,
// how fast, how long still, and whether a report is due.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/progress.h"

namespace corvane::updater {

// Not synchronised: work that reports from two threads (a transfer and its
// ticker) holds a lock around it.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::int64_t total = 0;       // what the whole work amounts to
    std::int64_t doneBefore = 0;  // done before the meter started: in the percent, not the speed
    std::chrono::milliseconds interval{200};  // one report this often at most, forced ones aside
    // The speed is 0 (and the time left unknown) until this much time has
    // passed; with 0, as soon as any time has.
    std::chrono::milliseconds warmUp{0};
    double maxPercent = 100;  // the total percent never goes past it
    bool inBytes = true;      // false: the total counts items, and readings carry no sizes
  };

  struct Reading {
    double percent = 0;         // of the total, at most maxPercent; 0 without a total
    std::string speed;          // "3.00 MB/s" (formatSpeed)
    std::string eta;            // "00:01:40", "--:--:--" while the speed is 0 (formatETA)
    std::int64_t done = 0;      // bytes done, doneBefore included (0 when counting items)
    std::int64_t total = 0;     // the total in bytes (0 when counting items)
    double bytesPerSecond = 0;  // the speed as a number
    ProgressEvent event(std::string_view state, std::string filename, double totalPercent,
                        double filePercent) const;
  };

  // Starts at `now()` (the steady clock's, or a test's).
  explicit ProgressMeter(Options options, std::function<Clock::time_point()> now = Clock::now);

  // The reading at `done` (doneBefore included) when a report is due: the
  // first, one an interval after the last report, or one forced (an item's end).
  std::optional<Reading> report(std::int64_t done, bool force = false);

  // `part` of `whole` in percent, at most 100; 100 for an empty whole.
  static double share(std::int64_t part, std::int64_t whole);

 private:
  Options o_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  std::optional<Clock::time_point> last_;  // of the last report
};

}  // namespace corvane::updater
