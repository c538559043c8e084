#pragma once
// Where the launcher keeps its files: the data folder `corvane_data` under the
// data root, which is the launcher folder (the folder of the running executable).

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::paths {

inline constexpr std::string_view kDataFolderName = "corvane_data";

// The process-wide data root (UTF-8 text, as every folder named by a string
// here). Set by the process entry before any file is read or written; empty
// when the executable's path could not be obtained.
void setDataRoot(std::string root);
std::string dataRoot();

// The local store's InstalledPath, kept here by the store whenever it loads or
// saves its record: the fallback when the data root is empty.
void setStoredInstallPath(std::string path);

// The data root when set; otherwise the stored install path when not blank;
// otherwise the working folder; otherwise ".".
std::filesystem::path resolveDataRoot();

// resolveDataRoot()/corvane_data
std::filesystem::path dataFolder();

// resolveDataRoot()/corvane_data/<name>
std::filesystem::path launcherDataFile(std::string_view name);

// The folder of the running executable with surrounding blanks trimmed; empty
// when the executable's path cannot be obtained.
std::string executableFolder();

}  // namespace corvane::paths
