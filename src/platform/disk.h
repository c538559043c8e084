#pragma once
// Free space on a volume.

#include <cstdint>
#include <filesystem>

#include "core/error.h"

namespace corvane::platform {

// Bytes the current user may still write on the volume that holds `path`.
core::Result<std::uint64_t> diskFreeBytes(const std::filesystem::path& path);

}  // namespace corvane::platform
