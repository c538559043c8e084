/*
 * Keeps the process-wide data root and the store's install path in two function-local statics
 * behind one mutex, and builds the data folder and its file paths from them. resolveDataRoot picks
 * the first usable of the data root, the trimmed install path, the working folder and '.'. Every
 * path below is computed on each call, so it reflects the values set at that moment.
 */
#include "launcher/paths/data_root.h"

#include <mutex>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/process_info.h"

namespace corvane::paths {
namespace {

std::mutex rootMu;
std::string& rootValue() {
  static std::string root;  // guarded by rootMu
  return root;
}
std::string& storedInstallPath() {
  static std::string path;  // guarded by rootMu
  return path;
}

}  // namespace

void setDataRoot(std::string root) {
  std::lock_guard lock(rootMu);
  rootValue() = std::move(root);
}

std::string dataRoot() {
  std::lock_guard lock(rootMu);
  return rootValue();
}

void setStoredInstallPath(std::string path) {
  std::lock_guard lock(rootMu);
  storedInstallPath() = std::move(path);
}

std::filesystem::path resolveDataRoot() {
  // dataRoot() takes and releases rootMu itself, so the lock below is taken separately; std::mutex
  // cannot be locked twice by one thread.
  if (auto root = dataRoot(); !root.empty()) return core::pathFromUtf8(root);
  {
    std::lock_guard lock(rootMu);
    if (auto installed = core::trim(storedInstallPath()); !installed.empty())
      return core::pathFromUtf8(installed);
  }
  if (auto wd = platform::workingFolder(); !wd.empty()) return wd;
  return ".";
}

std::filesystem::path dataFolder() {
  return resolveDataRoot() / core::pathFromUtf8(kDataFolderName);
}

std::filesystem::path launcherDataFile(std::string_view name) {
  return dataFolder() / core::pathFromUtf8(name);
}

std::string executableFolder() {
  auto exe = platform::executablePath();
  if (!exe) return {};
  return core::trim(core::pathToUtf8(exe->parent_path()));
}

}  // namespace corvane::paths
