#pragma once
// Reading zip archives (the update packages). libzip stays behind this header.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvane::archive {

struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;
  bool isDirectory = false;
  std::int64_t size = 0;  // uncompressed, as the archive declares it (zip64 included)
};

class ZipEntryReader {
 public:
  virtual ~ZipEntryReader() = default;
  // Up to `n` bytes; 0 at the end. A damaged entry fails, at the latest on the
  // read that reaches its end (where its checksum is compared).
  virtual core::Result<std::size_t> read(char* into, std::size_t n) = 0;
};

class ZipReader {
 public:
  static core::Result<std::unique_ptr<ZipReader>> open(const std::filesystem::path& path);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::vector<ZipEntry>& entries() const { return entries_; }
  core::Result<std::unique_ptr<ZipEntryReader>> openEntry(const ZipEntry& entry);

 private:
  ZipReader() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<ZipEntry> entries_;
};

}  // namespace corvane::archive

namespace corvane::archive {

// Writes a zip archive (update packages, test fixtures); the file appears
// complete at close().
class ZipWriter {
 public:
  static core::Result<std::unique_ptr<ZipWriter>> create(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // `compress` false stores the bytes as they are (for data that is compressed
  // already).
  core::Status addBytes(const std::string& name, std::string bytes, bool compress = true);
  core::Status addFile(const std::string& name, const std::filesystem::path& diskPath);
  core::Status close();

 private:
  ZipWriter() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::archive
