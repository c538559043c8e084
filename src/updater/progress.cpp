/*
 * Builds progress events, turns them into the JSON the front end reads, and hands them to the
 * progress queue. emitProgress drops an event when the queue stays full past its limit, while
 * emitProgressWaiting waits without a time limit.
 */
#include "updater/progress.h"

namespace corvane::updater {

void to_json(nlohmann::json& j, const ProgressEvent& e) {
  j = nlohmann::json{{"state", e.state},
                     {"filename", e.filename},
                     {"filePercent", e.filePercent},
                     {"totalPercent", e.totalPercent},
                     {"speed", e.downloadSpeed},
                     {"eta", e.remainingTime},
                     {"message", e.message},
                     {"doneBytes", e.doneBytes},
                     {"totalBytes", e.totalBytes},
                     {"bytesPerSecond", e.bytesPerSecond}};
}

ProgressEvent progressEvent(std::string_view state, std::string filename, double totalPercent,
                            double filePercent) {
  // Speed, remaining time and message start empty and the byte counts at zero.
  return ProgressEvent{
      std::string(state), std::move(filename), filePercent, totalPercent, "", "", "", 0, 0, 0};
}

void emitProgress(ProgressQueue* queue, ProgressEvent event,
                  const std::function<void(std::string_view)>& trace,
                  std::chrono::milliseconds limit) {
  // Without a queue, events are simply discarded.
  if (queue == nullptr) return;
  // An event that cannot be queued within `limit` is lost; it is only reported if a trace callback
  // is given.
  if (!queue->pushFor(std::move(event), limit) && trace)
    trace("canal de progresso saturado; evento descartado");
}

void emitProgressWaiting(ProgressQueue* queue, ProgressEvent event) {
  if (queue != nullptr) queue->push(std::move(event));
}

}  // namespace corvane::updater
