#pragma once
// File operations with the guarantees the launcher relies on: whole-file
// replacement that never leaves a half-written file behind, and one-call appends.
//
// Windows keeps no permission bits: there a mode means only its owner write bit,
// which becomes the read-only attribute, and a replace retries for about two
// seconds while another program (an anti-virus scanner, a reader) holds the
// target, then fails with AccessDenied.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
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

// Marks a file operation on a file that does not exist.
inline constexpr core::ErrorKind FileNotFound{"arquivo não encontrado"};
// Marks a refusal by the system: no permission, or the file is held by another
// program (a running game, a scanner). Worth another try after a short wait.
inline constexpr core::ErrorKind AccessDenied{"acesso negado"};
// Marks a write that found no room left on the disk (or the user's quota).
inline constexpr core::ErrorKind DiskFull{"disco cheio"};

// Gives the owner write permission on a regular file (Windows: clears its
// read-only attribute). Symbolic links and folders are never touched, nor is any
// other permission bit. Nothing for an empty path; errors are ignored.
void clearReadonly(const std::filesystem::path& path);

// Renames `from` over `to`, replacing a file that is there in one step (a reader
// sees the old file or the new one, never none). Errors carry FileNotFound or
// AccessDenied where they apply.
core::Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A file being written, without a stream buffer: every write reaches the system
// at once, and close() reports a failure instead of losing the tail. A file that
// is not closed is closed when the writer goes (its result lost).
class FileWriter {
 public:
  enum class Open {
    CreateNew,  // fails when the name exists (a symbolic link included)
    Truncate,   // created or emptied; never through a symbolic link
    Append,     // created or continued; never through a symbolic link
  };
  static core::Result<FileWriter> open(const std::filesystem::path& path, Open how,
                                       unsigned mode = 0644);

  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  core::Status write(std::string_view data);
  // Gives the file exactly `mode` (the umask set aside), through the open file:
  // whatever the name has come to mean since, this file is the one changed.
  core::Status setMode(unsigned mode);
  // Flushes the file's data to the disk.
  core::Status sync();
  core::Status close();

 private:
  // The system's handle of the open file (a descriptor on Linux, a file handle
  // on Windows); none once closed or moved from.
  struct Handle;
  FileWriter(std::filesystem::path path, std::unique_ptr<Handle> handle);
  std::filesystem::path path_;
  std::unique_ptr<Handle> handle_;
};

// Reads the file in blocks of `blockSize`, handing each to `onBlock` (no copy
// through a stream buffer). A `ctx` that ends stops it between blocks with its
// error.
core::Status readInBlocks(const std::filesystem::path& path, std::size_t blockSize,
                          const std::function<void(std::string_view)>& onBlock,
                          const core::Context& ctx = core::Context::background());

// Reads the whole file; a missing file gives an error of kind FileNotFound.
core::Result<std::string> readFile(const std::filesystem::path& path);

// Marks a read refused because the name is not a regular file: a folder, a
// FIFO, a device, a socket, or a symbolic link (never followed).
inline constexpr core::ErrorKind NotRegularFile{"não é um arquivo comum"};
// Marks a read refused because the file holds more than the reader takes.
inline constexpr core::ErrorKind FileTooLarge{"arquivo grande demais"};

// Reads a small file that another program may have left in its place: only a
// regular file, found under that very name (not through a symbolic link), and
// only when it holds at most `maxBytes`. It never waits: a FIFO or a device at
// that name is refused (NotRegularFile) without waiting for a writer, and a
// larger file (FileTooLarge) costs at most `maxBytes` + 1 bytes read. A missing
// file gives FileNotFound.
core::Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace corvane::platform
