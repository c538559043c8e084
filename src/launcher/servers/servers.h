#pragma once
// The game servers: the client's server list (userdata/server/serverlist.txt,
// GBK) grouped as in the file, the chosen server (userdata/currentserver.ini),
// and the connect time to a server. As a subsystem it binds GetServerList,
// GetLastServer, SetLastServer and PingServer.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/layout.h"
#include "core/context.h"
#include "core/error.h"
#include "launcher/i18n/language.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::servers {

// A server is carried as one text: its name, "|||" and its address.
inline constexpr std::string_view kServerSeparator = "|||";

struct ServerGroup {
  std::string name;                  // "name"
  std::vector<std::string> servers;  // "servers"
};
void to_json(nlohmann::json& j, const ServerGroup& g);

// The list's grammar, on decoded text: a line without ':' names a group, a line
// with one is a server (tab-separated fields, or blank-separated with the address
// the first field holding ':' after the first); servers before any group go to
// "Geral".
std::vector<ServerGroup> parseServerList(std::string_view text);

// The groups of the list file; one group "Padrão" with "Indefinido|||127.0.0.1"
// when it cannot be read. A line longer than 64 KiB ends the reading.
std::vector<ServerGroup> GetServerList(const client::ClientLayout& layout);
// The name after "CurrentServer=" in currentserver.ini, or "".
std::string GetLastServer(const client::ClientLayout& layout);
// The bytes of currentserver.ini (GBK, CRLF); a name or address GBK cannot hold
// fails with "Erro ao codificar arquivo: ...".
core::Result<std::string> currentServerBytes(std::string_view name, std::string_view address);
// Replaces currentserver.ini with them (folder made first).
core::Status writeCurrentServer(const client::ClientLayout& layout, std::string_view bytes);
// The connect time in whole milliseconds, or -1 ("host:port", or "port:host").
int PingServer(const core::Context& ctx, std::string_view address);

class Servers final : public launcher::Subsystem {
 public:
  // Pings derive from `life`; `layout` is kept by reference.
  Servers(i18n::Language& language, const client::ClientLayout& layout,
          core::Context life = core::Context::background());

  std::string_view name() const override { return "servers"; }
  void registerOperations(launcher::OperationTable& ops) override;

  // The message in the current language.
  std::string SetLastServer(std::string_view name, std::string_view address);

 private:
  i18n::Language& language_;
  const client::ClientLayout& layout_;
  core::Context life_;
};

}  // namespace corvane::servers
