#pragma once
// The game's server list from the update host: plain text, or a zip archive
// that holds it, installed over the client's userdata/server/serverlist.txt.

#include <filesystem>

#include "core/error.h"

namespace corvane::updater {

// Where the list lives, relative to the client folder.
inline constexpr char kServerListPath[] = "userdata/server/serverlist.txt";

// Installs a fetched payload: a zip archive (at least two bytes, starting with
// "PK") through extractServerListZip, anything else byte for byte. The
// destination is replaced whole (a failure leaves the old list).
core::Status installServerListPayload(const std::filesystem::path& file,
                                      const std::filesystem::path& dest);

// Of the archive's files whose last path element is "serverlist.txt" (any case,
// either separator), the one with the shortest name (the first of equals) is
// installed; none → "serverlist.zip não contém serverlist.txt".
core::Status extractServerListZip(const std::filesystem::path& archive,
                                  const std::filesystem::path& dest);

}  // namespace corvane::updater
