#pragma once
// A synthetic game client for development, tests and benchmarks: a few hundred
// files of varied sizes laid out as the real client is (the 64-bit executable,
// libraries, data packs, interface files, configuration, user data with the
// server list), in numbered versions that change, add and remove files the way
// game updates do. Every byte follows from the file's name and the version, so
// two runs write the same client.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace corvane::synthclient {

struct Shape {
  int files = 320;                      // in version 1
  std::uint64_t totalBytes = 64 << 20;  // about this many bytes in all
  // A program to ship as the client's executable (the fake game client, so that
  // the demo can start the game); empty: synthetic bytes that start with "MZ".
  std::filesystem::path gameExecutable = {};
};

// Writes version `version` (1 or more) of the client into `folder` (what the
// launcher keeps under element/), replacing whatever the folder held.
core::Status writeClient(const std::filesystem::path& folder, int version, Shape shape = {});

// The update host's server list for that version (GBK text with CR LF line
// ends): a group per region, servers as "name<TAB>address".
std::string hostServerList(int version);

// Writes the host's server list to `file`, as plain text or zipped (an archive
// holding serverlist.txt), replacing the file whole.
core::Status writeHostServerList(const std::filesystem::path& file, int version, bool zipped);

}  // namespace corvane::synthclient
