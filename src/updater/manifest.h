#pragma once
// The update host's file list (manifest.json) and the rules that decide which
// paths an update touches, where each lands, and whether a file on disk is the
// one the list describes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace corvane::updater {

struct FileEntry {
  std::string path;            // "path": as the host's tooling wrote it; not used for placing
  std::int64_t size = 0;       // "size"
  std::string hash;            // "hash": SHA-256, lower-case hex; empty: only the size counts
  std::int64_t updatedAt = 0;  // "updatedAt"
};

struct Manifest {
  std::int64_t version = 0;                // "version"
  std::map<std::string, FileEntry> files;  // "files": relative path → entry
  std::vector<std::string> dirs;           // "dirs"
};

core::Result<Manifest> decodeManifest(std::string_view json);

inline constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Size 0 and no hash (or the hash of nothing): created empty, never downloaded.
bool isEmptyEntry(const FileEntry& e);

// A relative path of the host in its clean form: "\\" as "/", "." and empty
// elements dropped, ".." resolved. None when it climbs out of its root, is rooted
// ("/x", "\\x"), names a drive or a data stream (an element with ':'), or is
// empty. Every rule below looks at this form, and files are placed by it.
std::optional<std::string> cleanRelativePath(std::string_view rel);

// The last element of a relative path written with "/" or "\".
std::string lastPathElement(std::string_view rel);

// The folders beside the client folder that the launcher's layer may write:
// config, launcher, patcher (in any case).
bool isLauncherLayerFolder(std::string_view element);
// Paths that belong beside the launcher: config/, launcher/, patcher/.
bool IsLauncherLayerPath(std::string_view rel);
// User data, logs, the updater's own files, packages and index files; and any
// path without a clean form.
bool ShouldIgnore(std::string_view rel);
// The game's server list is written only by a first installation's first package.
bool ShouldIgnoreForApply(std::string_view rel, std::int64_t local, std::int64_t packageVersion);
// ... and never verified once something is installed.
bool ShouldIgnoreForVerify(std::string_view rel, std::int64_t local);

// Missing, or of another size (an empty entry: anything but an empty file).
bool fastNeedsDownload(const std::filesystem::path& disk, const FileEntry& e);

using HashProgress = std::function<void(std::int64_t bytes)>;
// SHA-256 in 1 MiB blocks; the callback gets each block's byte count. A `ctx`
// that ends stops between blocks with its error.
core::Result<std::string> ComputeSHA256Progress(
    const std::filesystem::path& file, const HashProgress& progress,
    const core::Context& ctx = core::Context::background());
// Success, or "arquivo ausente: ...", "arquivo vazio", "falha ao calcular hash: ...",
// "hash incorreto: esperado %s, obtido %s", "tamanho incorreto: esperado %d bytes, obtido %d
// bytes".
core::Status VerifyFileProgress(const std::filesystem::path& file, const FileEntry& e,
                                const HashProgress& progress,
                                const core::Context& ctx = core::Context::background());

}  // namespace corvane::updater
