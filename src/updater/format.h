#pragma once
// Addresses on the update host, and the speed and time texts of progress events.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::updater {

// Appends "t=<unix seconds>" with "?" or "&", so that no cache answers for the host.
std::string cacheBustURL(std::string_view url);
// base + the relative path with "\" as "/", empty segments dropped and each segment
// percent-escaped (letters, digits and - _ . ~ $ & + : = @ stay).
std::string encodeURL(std::string_view base, std::string_view relativePath);

std::string formatSpeed(double bytesPerSecond);  // "512 B/s", "2.0 KB/s", "3.00 MB/s"
std::string formatETA(std::int64_t done, std::int64_t total, double bytesPerSecond);  // "00:01:40"
std::string formatETACount(std::int64_t done, std::int64_t total,
                           std::chrono::steady_clock::time_point start);

}  // namespace corvane::updater
