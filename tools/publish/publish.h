#pragma once
// Builds an update-host folder from a game-client folder: version.sw, the client
// files, manifest.json (every file with size and SHA-256, and the folder list),
// full_v<N>.vpak, and, given the previous version's client folder, update_v<N>.vpak
// with the files that changed or were added; patches.json lists the packages
// (entries of earlier versions already in the folder are kept).
//
// The output folder may be live (players updating from it while it is
// published), so it is consistent at every moment: every content file (client
// files, then packages) is written under a temporary name and renamed into
// place whole; then patches.json, manifest.json and version.sw are replaced
// atomically, in that order; only then are the files that the previous manifest
// listed and the new client no longer has removed. A player that reads
// version.sw therefore always finds that version's manifest and packages, and a
// manifest never lists a file that is not there. While the client files are
// being replaced, a file may already hold the new version's bytes under the old
// manifest (the updater's hash check refuses it and tries again later), but
// never a part of them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"

namespace corvane::publish {

// One change to the output folder: a file put in place under its own name, or
// a file removed. `path` is relative to the output folder, '/'-separated.
struct PublishStep {
  enum class Kind { Placed, Removed };
  Kind kind = Kind::Placed;
  std::string path;
};
using PublishObserver = std::function<void(const PublishStep&)>;

struct PublishOptions {
  std::filesystem::path client;  // the new client's folder
  std::filesystem::path output;  // the update-host folder
  std::int64_t version = 0;
  std::optional<std::filesystem::path> previous;  // the previous version's client folder
  bool fullPackage = true;
  // Called after each step, in order (for tests that look at the folder between
  // steps); may be empty.
  PublishObserver observe = nullptr;
};

core::Status publishClient(const PublishOptions& options);

}  // namespace corvane::publish
