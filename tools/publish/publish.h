#pragma once
// Builds an update-host folder from a game-client folder: version.sw, the client
// files, manifest.json (every file with size and SHA-256, and the folder list),
// full_v<N>.vpak, and, given the previous version's client folder, update_v<N>.vpak
// with the files that changed or were added; patches.json lists the packages
// (entries of earlier versions already in the folder are kept).

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.h"

namespace corvane::publish {

struct PublishOptions {
  std::filesystem::path client;                  // the new client's folder
  std::filesystem::path output;                  // the update-host folder
  std::int64_t version = 0;
  std::optional<std::filesystem::path> previous;  // the previous version's client folder
  bool fullPackage = true;
};

core::Status publishClient(const PublishOptions& options);

}  // namespace corvane::publish
