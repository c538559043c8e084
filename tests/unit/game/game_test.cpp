// The game subsystem's parts that need no panel and no window: the client's
// command line, the page's start requests, the registry of running clients
// (with real processes), the preset and the choice of a client's window.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <thread>

#include "launcher/game/command.h"
#include "launcher/game/focus.h"
#include "launcher/game/presets.h"
#include "launcher/game/sessions.h"
#include "platform/process.h"
#include "support/fifo.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace corvane::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Args = std::vector<std::string>;

TEST(GameCommand, ServerNameArgumentsAndTheLogLine) {
  const std::pair<std::string, std::string> names[] = {{"Alpha|||127.0.0.1:29000", "Alpha"},
                                                       {" Alpha |||127.0.0.1:29000", "Alpha"},
                                                       {"Alpha", "Alpha"},
                                                       {" Alpha ", " Alpha "},
                                                       {" |||127.0.0.1:29000", ""},
                                                       {"A|||B|||C", "A"}};
  for (const auto& [text, name] : names) EXPECT_EQ(serverNameOf(text), name) << text;

  EXPECT_EQ(plainStartArguments("Alpha", false),
            (Args{"startbypatcher", "area:Alpha", "console:0"}));
  EXPECT_EQ(plainStartArguments("", true), (Args{"startbypatcher", "console:1"}));
  EXPECT_EQ(
      autoLoginArguments("ana", "T0K", " Aninha ", "Alpha", false),
      (Args{"startbypatcher", "user:ana", "pwd:T0K", "role:Aninha", "area:Alpha", "console:0"}));
  EXPECT_EQ(autoLoginArguments("ana", "T0K", "  ", "", true),
            (Args{"startbypatcher", "user:ana", "pwd:T0K", "console:1"}));
  EXPECT_EQ(argumentsForLog(autoLoginArguments("ana", "T0K", "", "Alpha", false)),
            "[startbypatcher user:ana pwd:*** area:Alpha console:0]");

  EXPECT_EQ(handoffText({"Corvane World", "Iniciando KTAC...", "Conectando ao painel...", 15}),
            "app_name=Corvane World\nhighlight=Iniciando KTAC...\nstatus=Conectando ao "
            "painel...\nprogress=15\n");
  testing::TempDir dir;
  ASSERT_TRUE(writeKtacHandoff(dir / "corvane_data", {"x", "y", "z", 20}));
  EXPECT_EQ(testing::readText(dir / "corvane_data" / "cw_handoff.ini"),
            "app_name=x\nhighlight=y\nstatus=z\nprogress=20\n");
}

TEST(GameCommand, ThePagesStartRequests) {
  const AutoLoginRequest full{"ana", "Alpha|||1.2.3.4:5", "Aninha"};
  const std::pair<json, AutoLoginRequest> cases[] = {
      {json::array({" ana ", "Alpha|||1.2.3.4:5", "Aninha"}), full},
      {json::array({"ana", "Alpha|||1.2.3.4:5", "Aninha", "ignored"}), full},
      {json::array({{{"user", "ana"}, {"server", "Alpha|||1.2.3.4:5"}, {"role", "Aninha"}}}), full},
      {json::array({R"( {"user":"ana","server":"Alpha|||1.2.3.4:5","role":"Aninha"})"}), full},
      {json::array({"ana"}), {"ana", "", ""}},
      {json::array({"{not json", "second"}), {"{not json", "", ""}},
      {json::array({{{"user", 42}}}), {"42", "", ""}},
      {json::array({42, nullptr, true}), {"42", "", "true"}},
      {json::array({42}), {}},
      {json::array(), {}},
  };
  for (const auto& [args, want] : cases) {
    const AutoLoginRequest got = parseAutoLoginPayload(args);
    EXPECT_EQ(got.account, want.account) << args;
    EXPECT_EQ(got.server, want.server) << args;
    EXPECT_EQ(got.role, want.role) << args;
  }
  EXPECT_EQ(parseStartGamePayload(json::array({" Alpha|||x "})), "Alpha|||x");
  for (const json& none : {json::array(), json::array({"   "}), json::array({7}), json()})
    EXPECT_EQ(parseStartGamePayload(none), "") << none;
}

// A process that runs until it is ended (or a minute has passed).
struct Sleeper {
  std::int64_t pid = 0;
  Sleeper() {
    auto p = platform::startProcess({testing::helperProgram(), {"sleep", "60000"}, {}, {}});
    EXPECT_TRUE(p);
    pid = p.value_or(0);
  }
  ~Sleeper() { (void)platform::killProcess(pid); }
  void end() const {
    (void)platform::killProcess(pid);
    for (int i = 0; i < 500 && platform::processRunning(pid); ++i)
      std::this_thread::sleep_for(10ms);
  }
};

TEST(GameSessions, OneEntryPerAccountFollowedThroughTheSystem) {
  GameSessionManager m;
  Sleeper first, second, third;
  m.registerSession("Ana", " Aninha ", first.pid, " mage ", true);
  m.registerSession(" ANA ", "Aninha", second.pid, "mage", false);  // the window's owner, say
  auto ana = m.get("ana");
  ASSERT_TRUE(ana);
  EXPECT_EQ(ana->pid, second.pid);
  EXPECT_EQ(ana->account, "ANA");
  EXPECT_EQ(json(*ana), (json{{"account", "ANA"},
                              {"character", "Aninha"},
                              {"pid", second.pid},
                              {"online", true},
                              {"class_icon", "mage"}}));
  m.registerSession("bruno", "(jogo)", third.pid, "unk", false);
  EXPECT_EQ(m.list().size(), 2u);

  // An ended client leaves at the next look.
  third.end();
  EXPECT_FALSE(m.isAccountOnline("bruno"));
  EXPECT_FALSE(m.pruneDead());  // already gone
  EXPECT_FALSE(m.kill("bruno"));

  // The automatic-login flag of the first registration stays.
  EXPECT_EQ(m.killAutologinOnly(), 1);
  EXPECT_TRUE(m.list().empty());

  Sleeper a, b;
  m.registerSession("a", "x", a.pid, "", false);
  m.registerSession("b", "y", b.pid, "", false);
  EXPECT_EQ(m.killAutologinOnly(), 0);  // plain starts stay
  EXPECT_EQ(m.killAll(), 2);
  EXPECT_FALSE(m.hasAnyOnline());

  Sleeper c;
  m.registerSession("c", "z", c.pid, "", false);
  c.end();
  EXPECT_TRUE(m.pruneDead());

  // The watcher of an ended start leaves a newer running client of the account.
  Sleeper older, newer;
  m.registerSession("d", "z", older.pid, "", false);
  m.registerSession("d", "z", newer.pid, "", false);
  older.end();
  EXPECT_FALSE(m.unregisterEnded("d", older.pid));
  EXPECT_TRUE(m.isAccountOnline("d"));
  newer.end();
  EXPECT_TRUE(m.unregisterEnded("d", older.pid));   // what it followed ended too
  EXPECT_FALSE(m.unregisterEnded("d", newer.pid));  // already gone: told once
}

TEST(SessionPresets, RecordingRules) {
  SessionPreset p;
  for (int i = 0; i < 11; ++i)
    p = withRecorded(p, "ana", "acc" + std::to_string(i), "char", "", "S|||1:1");
  ASSERT_EQ(p.entries.size(), 10u);
  EXPECT_EQ(p.entries.front().account, "acc1");
  EXPECT_EQ(p.entries.back().account, "acc10");
  EXPECT_EQ(p.mainUser, "ana");

  p = withRecorded(p, " ANA ", " ACC3 ", " Other ", "archer", "   ");
  EXPECT_EQ(p.entries[2].account, "ACC3");  // in place
  EXPECT_EQ(p.entries[2].character, "Other");
  EXPECT_EQ(p.entries[2].classIcon, "archer");
  EXPECT_EQ(p.server, "S|||1:1");  // a blank server keeps the preset's

  p = withRecorded(p, "bruno", "brutus", "", "", "T");
  EXPECT_EQ(p.mainUser, "bruno");
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.server, "T");
}

TEST(SessionPresets, TheFile) {
  testing::TempDir dir;
  PresetFile file([&] { return dir / "corvane_data" / "session_preset.json"; });
  EXPECT_TRUE(file.read().entries.empty());  // missing
  testing::writeText(file.path(), "{not json");
  EXPECT_TRUE(file.read().entries.empty());

  ASSERT_TRUE(file.record("ana", "ana_alt", "Sombra", "archer", "Alpha|||1.2.3.4:5"));
  ASSERT_TRUE(file.record("ana", "ana", "", "", ""));
  const std::string text = testing::readText(file.path());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"re(\{"main_user":"ana","server":"Alpha\|\|\|1\.2\.3\.4:5","entries":\[)re"
                       R"re(\{"account":"ana_alt","character":"Sombra","class_icon":"archer"\},)re"
                       R"re(\{"account":"ana","character":""\}\],"updated_at":")re"
                       R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)"\})re")))
      << text;
  const SessionPreset back = file.read();
  EXPECT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].classIcon, "archer");

  // Recordings at the same moment keep each other's entries.
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] { (void)file.record("ana", "t" + std::to_string(i), "", "", ""); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(file.read().entries.size(), 8u);
}

TEST(SessionPresets, OnlyAFileThatCanBeAPresetIsRead) {
  testing::TempDir dir;
  PresetFile file([&] { return dir / "corvane_data" / "session_preset.json"; });
  const auto entries = [](int n, std::size_t nameBytes) {
    json list = json::array();
    for (int i = 0; i < n; ++i) {
      const std::string name = std::to_string(i) + std::string(nameBytes, 'n');
      list.push_back(
          {{"account", "conta_" + name}, {"character", "Ç" + name}, {"class_icon", "archer"}});
    }
    return list;
  };
  const auto preset = [](json list, std::string server = "Alpha|||10.0.0.1:29000") {
    return json{{"main_user", "ana"},
                {"server", std::move(server)},
                {"entries", std::move(list)},
                {"updated_at", "2026-03-07T04:05:09-03:00"}}
        .dump();
  };
  struct Case {
    const char* what;
    std::string file;  // empty: a FIFO in its place
    std::size_t want;  // entries read
  };
  const Case cases[] = {
      {"ten entries of long names", preset(entries(10, 64)), 10},
      // Never written by a recording, which keeps the last ten: damaged.
      {"eleven entries", preset(entries(11, 4)), 0},
      {"a few entries padded past the size limit",
       preset(entries(2, 4), std::string(16 * 1024, 's')), 0},
      {"a FIFO that nobody writes", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(file.path(), ec);
    fs::create_directories(file.path().parent_path());
    if (c.file.empty()) {
      if (!testing::makeFifo(file.path())) {
        std::cout << "left out: \"" << c.what << "\": this system has no FIFOs\n";
        continue;
      }
    } else {
      testing::writeText(file.path(), c.file);
    }
    SessionPreset got;
    ASSERT_TRUE(testing::returnsWithoutAWriter(file.path(), [&] { got = file.read(); }));
    EXPECT_EQ(got.entries.size(), c.want);
  }

  // A damaged file is started over by the next recording.
  fs::remove(file.path());  // the FIFO
  testing::writeText(file.path(), preset(entries(11, 4)));
  ASSERT_TRUE(file.record("ana", "nova", "", "", ""));
  ASSERT_EQ(file.read().entries.size(), 1u);

  // Ten recordings with the longest names a player meets stay readable.
  for (int i = 0; i < 10; ++i) {
    const std::string name = std::to_string(i) + std::string(64, 'x');
    ASSERT_TRUE(file.record("ana", name, "Ç" + name, "necromancer", "Alpha|||10.0.0.1:29000"));
  }
  EXPECT_EQ(file.read().entries.size(), 10u);
}

TEST(GameWindow, TheBestWindowOfTheClient) {
  using platform::TopWindow;
  const std::vector<std::int64_t> tree{100, 101};
  struct Case {
    const char* what;
    std::vector<TopWindow> windows;  // topmost first
    std::string character;
    platform::WindowHandle want;
  };
  const Case cases[] = {
      {"a big hidden window is skipped",
       {{1, 100, "Loader", 1600, 1200, false, false}, {2, 100, "Aninha", 640, 480, true, false}},
       "Aninha",
       2},
      {"the titled smaller window beats a larger one",
       {{1, 100, "Splash", 1920, 1080, true, false},
        {2, 101, "[Aninha] Corvane", 800, 600, true, false}},
       "aninha",
       2},
      {"a minimised client is a candidate",
       {{3, 101, "Aninha", 800, 600, false, true}},
       "Aninha",
       3},
      {"a tiny window is never chosen, other processes' windows neither",
       {{1, 100, "Aninha", 60, 60, true, false},
        {2, 999, "Aninha", 800, 600, true, false},
        {3, 100, "", 100, 40, true, false}},
       "Aninha",
       3},
      {"no character: the largest shown window",
       {{1, 100, "a", 640, 480, true, false}, {2, 100, "b", 800, 600, true, false}},
       " ",
       2},
      {"equal scores: the topmost",
       {{1, 100, "a", 640, 480, true, false}, {2, 101, "b", 640, 480, true, false}},
       "",
       1},
  };
  for (const auto& c : cases) {
    auto got = chooseGameWindow(c.windows, tree, c.character);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
  EXPECT_EQ(chooseGameWindow({{1, 100, "a", 640, 480, true, false}}, {0, -1}, "").error().message(),
            "pid inválido");
  EXPECT_EQ(chooseGameWindow({{1, 100, "a", 640, 480, false, false}}, tree, "").error().message(),
            "janela do processo não encontrada");
  EXPECT_EQ(scoreWindowCandidate({1, 5000, "ANINHA", true, true}, "aninha"),
            5000 + kVisibleBonus + kMinimisedBonus + kTitleBonus);
}

}  // namespace
}  // namespace corvane::game
