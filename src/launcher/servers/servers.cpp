/*
 * Reads the client's GBK server list into named groups of "name|||address" texts, reads and writes
 * the chosen server in currentserver.ini, and times a connection to a server. GetServerList keeps
 * whole lines up to the first overlong one, decodes them and passes the text to parseServerList,
 * which cleans each line and splits it with serverOf. The Servers subsystem binds these to
 * operation names; it answers SetLastServer with a message in the current language and runs pings
 * under its own context.
 */
#include "launcher/servers/servers.h"

#include <sstream>

#include "core/text.h"
#include "net/probe.h"
#include "platform/files.h"
#include "shell/bridge.h"
#include "text/gbk.h"

namespace corvane::servers {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxLine = 65536;  // bytes of a line with its line end

// Without U+FFFD and without control characters other than the tab (C0, DEL and
// the C1 range, as UTF-8).
std::string cleaned(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7f) continue;
    // A C1 control is two bytes, 0xC2 followed by 0x80..0x9F, and both bytes are dropped.
    if (c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9f) {
      ++i;  // U+0080..U+009F
      continue;
    }
    if (line.substr(i, 3) == "\xef\xbf\xbd") {
      i += 2;  // U+FFFD
      continue;
    }
    out.push_back(line[i]);
  }
  return core::trim(out);
}

// With tabs, every tab ends a field, so empty fields are kept and positions stay fixed ("a\t\tb"
// gives "a", "", "b"). With blanks, a run of spaces and tabs is one separator and no empty field
// is made.
std::vector<std::string> fields(std::string_view line, bool tabs) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    const bool sep = tabs ? c == '\t' : (c == ' ' || c == '\t');
    if (!sep) {
      cur.push_back(c);
    } else if (tabs || !cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (tabs || !cur.empty()) out.push_back(std::move(cur));
  return out;
}

// "name|||address", or empty when the line names no server.
std::string serverOf(const std::string& line) {
  std::string name, address;
  // Tab form: the first field is the name, and the address is the first later field that holds
  // ':'.
  if (line.find('\t') != std::string::npos) {
    const auto f = fields(line, true);
    name = core::trim(f[0]);
    for (std::size_t i = 1; i < f.size() && address.empty(); ++i) {
      if (f[i].find(':') != std::string::npos) address = core::trim(f[i]);
    }
  } else {
    const auto f = fields(line, false);
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i].find(':') == std::string::npos) continue;
      if (i > 0) {
        address = f[i];
        name = core::trim(line.substr(0, line.find(address)));
      }
      break;
    }
  }
  if (name.empty() || address.empty()) return {};
  return name + std::string(kServerSeparator) + address;
}

}  // namespace

void to_json(nlohmann::json& j, const ServerGroup& g) {
  j = {{"name", g.name}, {"servers", g.servers}};
}

std::vector<ServerGroup> parseServerList(std::string_view text) {
  std::vector<ServerGroup> groups;
  std::istringstream in{std::string(text)};
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = cleaned(raw);
    if (line.empty()) continue;
    // A cleaned line with no ':' opens a new group, and every later server joins the group opened
    // last.
    if (line.find(':') == std::string::npos) {
      groups.push_back({line, {}});
      continue;
    }
    std::string server = serverOf(line);
    if (server.empty()) continue;
    // Servers that come before any group header go to a group made on demand.
    if (groups.empty()) groups.push_back({"Geral", {}});
    groups.back().servers.push_back(std::move(server));
  }
  return groups;
}

std::vector<ServerGroup> GetServerList(const client::ClientLayout& layout) {
  auto bytes = platform::readFile(layout.serverList());
  if (!bytes) return {{"Padrão", {"Indefinido|||127.0.0.1"}}};
  // Whole lines only, up to the first that is too long.
  std::string_view rest = *bytes;
  std::string kept;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line =
        rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    // The length includes the '\n'; a final line without one is measured as it is. Reading stops
    // at the first overlong line, so every line after it is lost, short or not.
    if (line.size() > kMaxLine) break;
    kept.append(line);
    rest.remove_prefix(line.size());
  }
  return parseServerList(text::decodeGBK(kept).text);
}

std::string GetLastServer(const client::ClientLayout& layout) {
  auto bytes = platform::readFile(layout.currentServer());
  if (!bytes) return {};
  std::istringstream in(text::decodeGBK(*bytes).text);
  for (std::string line; std::getline(in, line, '\n');) {
    const std::string t = core::trim(line);
    // Only a line that starts with "CurrentServer=" after trimming counts, so
    // "CurrentServerAddress=" never matches; the first such line wins.
    if (t.starts_with("CurrentServer=")) return core::trim(t.substr(14));
  }
  return {};
}

core::Result<std::string> currentServerBytes(std::string_view name, std::string_view address) {
  // CRLF line ends, and CurrentLine is always 1.
  const std::string text = "[Server]\r\nCurrentServer=" + std::string(name) +
                           "\r\nCurrentServerAddress=" + std::string(address) +
                           "\r\nCurrentLine=1\r\n";
  auto gbk = text::encodeGBK(text);
  if (!gbk) return core::fail(core::wrap("Erro ao codificar arquivo", gbk.error()));
  return gbk;
}

core::Status writeCurrentServer(const client::ClientLayout& layout, std::string_view bytes) {
  const fs::path path = layout.currentServer();
  if (auto st = platform::createFolders(path.parent_path(), 0755); !st) return st;
  return platform::writeFileAtomic(path, bytes, 0644);
}

int PingServer(const core::Context& ctx, std::string_view address) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : address) {
    if (c == ':') {
      parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(std::move(cur));
  if (parts.size() < 2) return -1;
  const bool portFirst = !parts[0].empty() && parts[0].size() <= 5 &&
                         parts[0].find_first_not_of("0123456789") == std::string::npos;
  const std::string& host = portFirst ? parts[1] : parts[0];
  const std::string& port = portFirst ? parts[0] : parts[1];
  // The attempt gives up after two seconds, and any failure gives -1.
  auto took = net::connectTime(ctx, host, port, std::chrono::seconds(2));
  return took ? static_cast<int>(took->count()) : -1;
}

Servers::Servers(i18n::Language& language, const client::ClientLayout& layout, core::Context life)
    : language_(language), layout_(layout), life_(std::move(life)) {}

std::string Servers::SetLastServer(std::string_view name, std::string_view address) {
  auto bytes = currentServerBytes(name, address);
  // An encoding failure returns its own message as it is; only the outcome of the write is put in
  // the current language.
  if (!bytes) return bytes.error().message();
  auto st = writeCurrentServer(layout_, *bytes);
  if (st) return language_.trLauncher("launcher.success_server_saved");
  return language_.trLauncher("launcher.error_save_server") + ": " + st.error().message();
}

void Servers::registerOperations(launcher::OperationTable& ops) {
  using shell::operationOf;
  ops.add("GetServerList",
          [this](const shell::Json&) { return shell::Json(GetServerList(layout_)); });
  ops.add("GetLastServer", operationOf<std::string>([this] { return GetLastServer(layout_); }));
  ops.add("SetLastServer",
          operationOf<std::string, std::string, std::string>(
              [this](const std::string& n, const std::string& a) { return SetLastServer(n, a); }));
  // Pings run under life_, not under a context of the caller.
  ops.add("PingServer", operationOf<int, std::string>(
                            [this](const std::string& a) { return PingServer(life_, a); }));
}

}  // namespace corvane::servers
