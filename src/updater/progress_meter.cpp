/*
 * Turns a running count of work into throttled readings for progress events. report decides from
 * the injected clock whether a reading is due, then derives percent, speed and time left from the
 * Options. Reading::event copies those figures into a ProgressEvent built by progressEvent. share
 * is a separate capped percent for one part of a whole.
 */
#include "updater/progress_meter.h"

#include <algorithm>

#include "updater/format.h"

namespace corvane::updater {

ProgressEvent ProgressMeter::Reading::event(std::string_view state, std::string filename,
                                            double totalPercent, double filePercent) const {
  ProgressEvent e = progressEvent(state, std::move(filename), totalPercent, filePercent);
  e.downloadSpeed = speed;
  e.remainingTime = eta;
  e.doneBytes = done;
  e.totalBytes = total;
  e.bytesPerSecond = bytesPerSecond;
  return e;
}

ProgressMeter::ProgressMeter(Options options, std::function<Clock::time_point()> now)
    : o_(options), now_(std::move(now)), start_(now_()) {}

std::optional<ProgressMeter::Reading> ProgressMeter::report(std::int64_t done, bool force) {
  const auto now = now_();
  // The first call always reports because last_ is empty. A forced report skips the interval but
  // still moves last_, so the next unforced one waits a full interval from it.
  if (!force && last_ && now - *last_ < o_.interval) return std::nullopt;
  last_ = now;
  const auto elapsed = now - start_;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Speed counts only work done since the start. With doneBefore 1000 and done 3000 after 2 s,
  // speed is 1000 bytes a second; before warmUp it stays 0.
  const double speed =
      seconds > 0 && elapsed >= o_.warmUp ? static_cast<double>(done - o_.doneBefore) / seconds : 0;
  Reading r;
  // With total 200 and done 150 the percent is 75. The clamp also caps a done that exceeds the
  // total.
  r.percent = o_.total < 1 ? 0
                           : std::min(o_.maxPercent, static_cast<double>(done) /
                                                         static_cast<double>(o_.total) * 100);
  r.speed = formatSpeed(speed);
  r.eta = formatETA(done, o_.total, speed);
  if (o_.inBytes) {
    // Bytes shown are capped at the total, while the percent above uses done as given.
    r.done = std::min(done, o_.total);
    r.total = o_.total;
  }
  r.bytesPerSecond = speed;
  return r;
}

double ProgressMeter::share(std::int64_t part, std::int64_t whole) {
  // A whole of 0 or less counts as finished: share(0, 0) is 100.
  return whole <= 0 ? 100
                    : std::min(100.0, static_cast<double>(part) / static_cast<double>(whole) * 100);
}

}  // namespace corvane::updater
