#pragma once
// File operations with the guarantees the launcher relies on: whole-file
// replacement that never leaves a half-written file behind, and one-call appends.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvane::platform {

// Creates `dir` and its missing parents with `mode` (before the umask).
core::Status createFolders(const std::filesystem::path& dir, unsigned mode = 0755);

// Replaces `path` with `data`: written to a temporary file in the same folder,
// flushed to disk, given `mode`, then renamed over the target. On any failure
// the old file (if any) is left as it was and the temporary file is removed.
core::Status writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                             unsigned mode = 0644);

// Appends `data` to `path` with a single write call, creating the file with
// `mode` when missing. The file is opened and closed per call, so other programs
// can read (and delete) it while the launcher runs.
core::Status appendToFile(const std::filesystem::path& path, std::string_view data,
                          unsigned mode = 0644);

// Marks a read of a file that does not exist.
inline constexpr core::ErrorKind FileNotFound{"arquivo não encontrado"};

// Makes a file writable for everyone (Windows: clears its read-only attribute).
// Nothing for an empty path; errors are ignored.
void clearReadonly(const std::filesystem::path& path);

// Reads the file in blocks of `blockSize`, handing each to `onBlock` (no copy
// through a stream buffer).
core::Status readInBlocks(const std::filesystem::path& path, std::size_t blockSize,
                          const std::function<void(std::string_view)>& onBlock);

// Reads the whole file; a missing file gives an error of kind FileNotFound.
core::Result<std::string> readFile(const std::filesystem::path& path);

}  // namespace corvane::platform
