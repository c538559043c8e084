#pragma once
// What a file system has on this system, for the tests of what the launcher
// does with it: Unix permission bits (Linux; a Windows file has an access list
// and a read-only attribute instead) and links.

#include <filesystem>

namespace corvane::testing {

// Whether files carry permission bits. Where they do not, the calls below that
// read or set them throw, and a test checks the bits only where this is true.
bool hasPermissionBits();
// The bits (07777) of `path` itself: a link is not followed.
unsigned modeOf(const std::filesystem::path& path);
// Sets them (chmod).
void setMode(const std::filesystem::path& path, unsigned mode);
// Sets the process's file-creation mask; returns the one before.
unsigned setUmask(unsigned mask);

// Whether a folder without write permission stops this process from creating
// files in it: not for root on Linux, and never on Windows, where a folder's
// read-only attribute stops nothing.
bool readOnlyFoldersStopWrites();

// Makes `link` a symbolic link to `target`: true once made. False where the
// system's library cannot make links (mingw's leaves them unimplemented), and a
// test about links skips; throws on any other failure.
bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace corvane::testing
