// Update packages from anywhere: the archive reader on arbitrary bytes, and the
// guard that keeps every entry inside the client folder or the launcher root.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/zip_reader.h"
#include "updater/manager.h"

namespace fs = std::filesystem;
using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path work =
      fs::temp_directory_path() / ("corvane-fuzz-" + std::to_string(::getpid()));
  static updater::Manager* manager = [] {
    auto* m = new updater::Manager();
    m->setInstallPath(work / "game" / "element");
    return m;
  }();
  fs::create_directories(work);
  const fs::path file = work / "input.vpak";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto zip = archive::ZipReader::open(file);
  if (!zip) return 0;
  const std::string root = (work / "game").lexically_normal().string();
  for (const auto& entry : (*zip)->entries()) {
    const fs::path dest = manager->resolvePatchDest(entry.name);
    if (manager->isAllowedPatchDest(dest)) {
      const std::string d = dest.lexically_normal().string();
      if (d != root && !d.starts_with(root + "/")) std::abort();  // the guard let something out
    }
    if (entry.isDirectory) continue;
    auto reader = (*zip)->openEntry(entry);
    if (!reader) continue;
    char buf[4096];
    std::int64_t total = 0;
    for (;;) {
      auto n = (*reader)->read(buf, sizeof buf);
      if (!n || *n == 0) break;
      total += static_cast<std::int64_t>(*n);
      if (total > entry.size) std::abort();  // never more than the archive declared
    }
  }
  return 0;
}
