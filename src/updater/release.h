#pragma once
// The signed release record of a signing update host (release.json, with
// release.json.sig beside it): which release the host serves, when it was
// published, until when it may be served, and the SHA-256 of every index of
// that release. A signature over one index proves only that the publisher made
// those bytes once; it does not say that they are current. The release record
// binds the indexes of one publication together and carries a version that
// only ever rises, so a host cannot hand out an older signed release (a
// rollback to a build with known faults) nor mix the indexes of two releases.
//
// The launcher keeps the highest release version it has accepted beside the
// updater's state (<install path>/corvane_data/accepted_release.json), so a
// restart does not forget it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvane::updater {

inline constexpr std::string_view kReleaseFile = "release.json";

// The indexes a release binds, in the order the publisher writes them.
inline constexpr std::string_view kReleaseIndexes[] = {"patches.json", "manifest.json",
                                                       "version.sw", "serverlist.txt"};

struct Release {
  std::int64_t version = 0;                              // "version": the client version published
  std::int64_t publishedAt = 0;                          // "published_at": Unix seconds
  std::optional<std::int64_t> expiresAt = std::nullopt;  // "expires_at": Unix seconds; none: never
  std::map<std::string, std::string> hashes;  // "indexes": name → lower-case hex SHA-256

  bool operator==(const Release&) const = default;
};

// Strict: an object with a version above 0, a publication time, an optional
// expiry after it, and an "indexes" object of known index names, each with 64
// hexadecimal digits. Anything else is refused with a sentence that says what.
core::Result<Release> decodeRelease(std::string_view text);
std::string encodeRelease(const Release& release);

// The highest release version accepted for the client folder, 0 when none (or
// when the record cannot be read: it is then written anew at the next accepted
// release).
std::int64_t readAcceptedRelease(const std::filesystem::path& installPath);
// Raises the record to `version` when it is higher; written atomically.
core::Status raiseAcceptedRelease(const std::filesystem::path& installPath, std::int64_t version);
std::filesystem::path acceptedReleasePath(const std::filesystem::path& installPath);

}  // namespace corvane::updater
