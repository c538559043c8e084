#pragma once
// Writing one archive entry over a client file: the whole entry goes to
// "<dest>.extracting" (its checksum checked on the way), which then replaces the
// destination by a rename, with retries for files that the system or a scanner
// holds for a moment. The destination is only ever replaced by a complete,
// closed file; on any failure it stays as it was and the temporary file goes.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "archive/zip_reader.h"
#include "core/error.h"
#include "updater/downloader.h"

namespace corvane::updater {

core::Status extractZipFile(const core::Context& ctx, archive::ZipReader& zip,
                            const archive::ZipEntry& entry, const std::filesystem::path& dest,
                            const std::function<void(std::int64_t)>& onBytes,
                            const DownloadSettings& settings);

}  // namespace corvane::updater
