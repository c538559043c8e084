/*
 * Tests how server-list text is split into named groups. Reads the list and last-server files
 * through a client layout, covering GBK decoding, the built-in defaults and the 64 KiB line cap.
 * Writes the current-server file and pings by TCP connect. Groups are compared after flattening,
 * with each server as "name|||address".
 */
#include "launcher/servers/servers.h"

#include <gtest/gtest.h>

#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "text/gbk.h"

namespace corvane::servers {
namespace {

namespace fs = std::filesystem;
using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Reduces each group to a plain name/server-list pair so the expected values can be written as
// literals.
Groups flat(const std::vector<ServerGroup>& groups) {
  Groups out;
  for (const auto& g : groups) out.emplace_back(g.name, g.servers);
  return out;
}

TEST(ServerListGrammar, GroupsAndServersAsTheFileHasThem) {
  // Name and address may be split by tabs or runs of blanks, and the trailing field is dropped. A
  // line holding only an address is skipped. Servers before any header go into "Geral", and
  // headers without servers still produce empty groups.
  const std::pair<std::string, Groups> cases[] = {
      {"Corvane Sul\nMeu Servidor\t10.0.0.5:29000\tcheio\n",
       {{"Corvane Sul", {"Meu Servidor|||10.0.0.5:29000"}}}},
      {"Corvane Sul\nMeu Servidor   10.0.0.5:29000   cheio\n",  // blanks instead of tabs
       {{"Corvane Sul", {"Meu Servidor|||10.0.0.5:29000"}}}},
      {"10.0.0.5:29000\n", {}},  // an address without a name
      {"Solo 1\t127.0.0.1:1\nNorte\nVazio\n",
       {{"Geral", {"Solo 1|||127.0.0.1:1"}}, {"Norte", {}}, {"Vazio", {}}}},
      {"  \r\n\tGrupo\x01 A\xef\xbf\xbd\r\n\xc2\x85Um\t1.2.3.4:5\r\n",  // controls and U+FFFD go
       {{"Grupo A", {"Um|||1.2.3.4:5"}}}},
      {"G\n\t1.2.3.4:5\nOutro\t\tporta:1\n", {{"G", {"Outro|||porta:1"}}}},  // no name: skipped
      {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(flat(parseServerList(text)), want) << text;
}

TEST(ServerFiles, ListCurrentServerAndTheirDefaults) {
  testing::TempDir folder;
  EXPECT_EQ(flat(GetServerList(client::ClientLayout(folder.path()))),
            (Groups{{"Padrão", {"Indefinido|||127.0.0.1"}}}));
  EXPECT_EQ(GetLastServer(client::ClientLayout(folder.path())), "");

  // GBK on disk; a line beyond 64 KiB ends the reading.
  const std::string list = *text::encodeGBK("华东\n龙门\t10.0.0.1:29000\n") + "Longo\t" +
                           std::string(70000, 'x') + ":1\nDepois\t10.0.0.2:1\n";
  // "Longo" and "Depois" are both absent from the expected groups, so nothing after the oversized
  // line is kept.
  testing::writeText(client::ClientLayout(folder.path()).serverList(), list);
  EXPECT_EQ(flat(GetServerList(client::ClientLayout(folder.path()))),
            (Groups{{"华东", {"龙门|||10.0.0.1:29000"}}}));

  // One damaged byte spoils its own line only: the Chinese names around it stay.
  testing::writeText(client::ClientLayout(folder.path()).serverList(),
                     *text::encodeGBK("华东\n龙门\t10.0.0.1:29000\n") + "Rui\x81 m\t10.0.0.3:1\n" +
                         *text::encodeGBK("凤凰\t10.0.0.4:29000\n"));
  // The stray 0x81 byte disappears from "Rui m" instead of being replaced, and the GBK lines on
  // either side still decode.
  EXPECT_EQ(
      flat(GetServerList(client::ClientLayout(folder.path()))),
      (Groups{{"华东", {"龙门|||10.0.0.1:29000", "Rui m|||10.0.0.3:1", "凤凰|||10.0.0.4:29000"}}}));

  auto bytes = currentServerBytes("龙门", "10.0.0.1:29000");
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(writeCurrentServer(client::ClientLayout(folder.path()), *bytes));
  // Expected output is GBK bytes with CRLF line endings under [Server], with CurrentLine written
  // as 1.
  EXPECT_EQ(testing::readText(client::ClientLayout(folder.path()).currentServer()),
            *text::encodeGBK("[Server]\r\nCurrentServer=龙门\r\nCurrentServerAddress=10.0.0.1:"
                             "29000\r\nCurrentLine=1\r\n"));
  EXPECT_EQ(GetLastServer(client::ClientLayout(folder.path())), "龙门");
  // GBK cannot hold the emoji, so building the bytes fails and the error message carries the fixed
  // prefix.
  EXPECT_TRUE(
      currentServerBytes("🐉", "x:1").error().message().starts_with("Erro ao codificar arquivo: "));

  // An indented CurrentServer key whose value is only blanks counts as no last server, even though
  // an address is present.
  testing::writeText(client::ClientLayout(folder.path()).currentServer(),
                     "[Server]\r\nCurrentServerAddress=a:1\r\n  CurrentServer=  \r\n");
  EXPECT_EQ(GetLastServer(client::ClientLayout(folder.path())), "");
}

TEST(PingServer, ConnectTimeOrMinusOne) {
  const auto ctx = core::Context::background();
  std::string port;
  {
    testing::SilentServer server;  // takes the connection, which is all a ping needs
    const std::string url = server.url();
    port = url.substr(url.rfind(':') + 1);
    // A non-negative result means the connection was made; the address is also accepted with the
    // port written first.
    EXPECT_GE(PingServer(ctx, "127.0.0.1:" + port), 0);
    EXPECT_GE(PingServer(ctx, port + ":127.0.0.1"), 0);  // port first
  }
  // Once the server's scope has closed the port, the connect fails and -1 is returned. An address
  // with no port, or an empty one, also gives -1.
  EXPECT_EQ(PingServer(ctx, "127.0.0.1:" + port), -1);  // nobody listens now
  EXPECT_EQ(PingServer(ctx, "127.0.0.1"), -1);
  EXPECT_EQ(PingServer(ctx, ""), -1);
}

}  // namespace
}  // namespace corvane::servers
