#pragma once
// The progress of an updater run, as the page receives it ("update-progress").

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bounded_queue.h"

namespace corvane::updater {

inline constexpr std::string_view kStateChecking = "CHECKING";
inline constexpr std::string_view kStateDownloading = "DOWNLOADING";
inline constexpr std::string_view kStateInstalling = "INSTALLING";
inline constexpr std::string_view kStatePaused = "PAUSED";
inline constexpr std::string_view kStateCompleted = "COMPLETED";

struct ProgressEvent {
  std::string state;          // "state"
  std::string filename;       // "filename"
  double filePercent = 0;     // "filePercent"
  double totalPercent = 0;    // "totalPercent"
  std::string downloadSpeed;  // "speed"
  std::string remainingTime;  // "eta"
  std::string message;        // "message"
  // The same pace as numbers, for a page that writes them in its own language:
  // bytes done of the total (0 of 0 when the work is not counted in bytes) and
  // bytes a second (0 while unknown).
  std::int64_t doneBytes = 0;   // "doneBytes"
  std::int64_t totalBytes = 0;  // "totalBytes"
  double bytesPerSecond = 0;    // "bytesPerSecond"
};
void to_json(nlohmann::json& j, const ProgressEvent& e);

// An event with a state, its text, the whole operation's and the file's percent.
ProgressEvent progressEvent(std::string_view state, std::string filename, double totalPercent,
                            double filePercent = 0);

// The run's events: 512 of them at most wait for the forwarder.
using ProgressQueue = core::BoundedQueue<ProgressEvent>;
inline constexpr std::size_t kProgressQueueSize = 512;

// Offers the event for at most `limit` (2 s); a full queue drops it and `trace`
// gets "canal de progresso saturado; evento descartado". Nothing without a queue.
void emitProgress(ProgressQueue* queue, ProgressEvent event,
                  const std::function<void(std::string_view)>& trace,
                  std::chrono::milliseconds limit = std::chrono::seconds(2));
// For the few events that must arrive: waits for room as long as needed.
void emitProgressWaiting(ProgressQueue* queue, ProgressEvent event);

}  // namespace corvane::updater
