#include "client/layout.h"

#include <utility>

namespace corvane::client {
namespace fs = std::filesystem;

namespace {
constexpr char kClientFolder[] = "element";
}

ClientLayout::ClientLayout(fs::path launcherFolder) : launcherFolder_(std::move(launcherFolder)) {}

ClientLayout ClientLayout::ofClientRoot(const fs::path& clientRoot) {
  fs::path p = clientRoot.lexically_normal();
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();  // "a/element/"
  if (p.filename() == kClientFolder) return ClientLayout(p.parent_path());
  return ClientLayout(p);
}

fs::path ClientLayout::root() const {
  return known() ? launcherFolder_ / kClientFolder : fs::path();
}
fs::path ClientLayout::x64() const { return known() ? root() / "x64" : fs::path(); }
fs::path ClientLayout::userData() const { return known() ? root() / "userdata" : fs::path(); }
fs::path ClientLayout::systemSettings() const {
  return known() ? userData() / "systemsettings.ini" : fs::path();
}
fs::path ClientLayout::displayOptions() const {
  return known() ? userData() / "CWKT.ini" : fs::path();
}
fs::path ClientLayout::serverList() const {
  return known() ? userData() / "server" / "serverlist.txt" : fs::path();
}
fs::path ClientLayout::currentServer() const {
  return known() ? userData() / "currentserver.ini" : fs::path();
}

std::array<fs::path, 2> ClientLayout::versionFiles() const {
  if (!known()) return {};
  const fs::path inConfig = fs::path("config") / kClientFolder / "version.sw";
  return {launcherFolder_ / inConfig, root() / inConfig};
}

std::array<fs::path, 2> ClientLayout::executables64() const {
  if (!known()) return {};
  return {x64() / "ElementClient_64.exe", x64() / "elementclient_64.exe"};
}

}  // namespace corvane::client
