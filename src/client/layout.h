#pragma once
// Where the game client keeps what the launcher and the updater read and
// write. Everything is found from the launcher folder, the folder the player
// keeps the launcher in; the client itself lives in its "element" folder. This
// is the one place that knows the client's folder and file names: every part
// of the launcher is handed a layout rather than building paths of its own.

#include <array>
#include <filesystem>

namespace corvane::client {

class ClientLayout {
 public:
  // An unknown layout: every path is empty (the launcher's folder could not be
  // found).
  ClientLayout() = default;
  explicit ClientLayout(std::filesystem::path launcherFolder);
  // The layout of a client root: the folder that holds "element" when the path
  // is an "element" folder (a separator at the end allowed), else the path
  // itself taken as the launcher folder.
  static ClientLayout ofClientRoot(const std::filesystem::path& clientRoot);

  bool known() const { return !launcherFolder_.empty(); }
  const std::filesystem::path& launcherFolder() const { return launcherFolder_; }

  std::filesystem::path root() const;            // <launcher>/element
  std::filesystem::path x64() const;             // <root>/x64
  std::filesystem::path userData() const;        // <root>/userdata
  std::filesystem::path systemSettings() const;  // <userdata>/systemsettings.ini
  std::filesystem::path displayOptions() const;  // <userdata>/CWKT.ini
  std::filesystem::path serverList() const;      // <userdata>/server/serverlist.txt
  std::filesystem::path currentServer() const;   // <userdata>/currentserver.ini
  // The client's version file, where a client keeps it: beside the client
  // (<launcher>/config/element/version.sw), then inside it.
  std::array<std::filesystem::path, 2> versionFiles() const;
  // The 64-bit executable under the names a client ships it with, the
  // preferred one first.
  std::array<std::filesystem::path, 2> executables64() const;

 private:
  std::filesystem::path launcherFolder_;
};

}  // namespace corvane::client
