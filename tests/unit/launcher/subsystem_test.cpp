/*
 * Tests two launcher pieces. OperationTable collects named shell operations and binds them under
 * one name. EventSink forwards events, listeners and runtime access to a shell runtime only
 * between open and close. RecordingShell stands in for that runtime: it records emitted events,
 * listener registrations and quit calls, and every other window method does nothing.
 */
#include "launcher/subsystem/subsystem.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace corvane::launcher {
namespace {

// The operation ignores its arguments and answers n, so each binding can be told apart by what it
// returns.
shell::Operation answer(int n) {
  return [n](const shell::Json&) { return shell::Json(n); };
}

// bind consumes the table. On a clash, the error names each repeated name once, in the order it
// was first added (Logout before GetAppName), however many times it was repeated.
TEST(OperationTable, TheBindingIsTheUnionAndANameGivenTwiceIsAnError) {
  OperationTable ok;
  ok.add("GetCurrentDir", answer(1));
  ok.add("AuthLogin", answer(2));
  auto bound = std::move(ok).bind("App");
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->name, "App");
  EXPECT_EQ(bound->operations.size(), 2u);
  EXPECT_EQ(bound->operations.at("AuthLogin")(shell::Json::array()), 2);

  OperationTable clash;
  clash.add("Logout", answer(1));
  clash.add("GetAppName", answer(2));
  clash.add("Logout", answer(3));
  clash.add("GetAppName", answer(4));
  clash.add("Logout", answer(5));
  auto refused = std::move(clash).bind("App");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "operação registrada mais de uma vez: Logout, GetAppName");
}

// A shell that records what reaches it.
class RecordingShell final : public shell::Runtime {
 public:
  std::vector<std::pair<std::string, shell::Json>> emitted;
  // Maps each listener id to its event name. Ids start at 1 and off erases the entry, so an empty
  // map means every listener was taken off.
  std::map<std::uint64_t, std::string> listening;
  int quits = 0;

  void emit(const std::string& name, shell::Json args) override {
    emitted.emplace_back(name, std::move(args));
  }
  std::uint64_t on(const std::string& name, shell::EventListener) override {
    listening[++lastId_] = name;
    return lastId_;
  }
  void off(std::uint64_t id) override { listening.erase(id); }
  void show() override {}
  void hide() override {}
  void minimise() override {}
  void unminimise() override {}
  void setPosition(int, int) override {}
  std::pair<int, int> position() override { return {0, 0}; }
  void setSize(int, int) override {}
  std::pair<int, int> size() override { return {0, 0}; }
  void setMinSize(int, int) override {}
  void setMaxSize(int, int) override {}
  void quit() override { ++quits; }
  void openURL(const std::string&) override {}
  shell::FileChoice openFileDialog(const std::string&,
                                   const std::vector<shell::FileFilter>&) override {
    // A failed choice, so nothing in these tests can pick up a file.
    return {.failed = true};
  }
  void logInfo(std::string_view) override {}
  void logError(std::string_view) override {}

 private:
  std::uint64_t lastId_ = 0;
};

// Before open, events and listeners are dropped and withRuntime returns false without running its
// function. The listener added before open is not carried over, since only the two added after it
// are counted. emitOne wraps its value in a one-element array, while emit passes its arguments
// unchanged.
TEST(EventSink, NothingReachesTheShellBeforeOpenOrAfterCloseAndCloseTakesTheListenersOff) {
  RecordingShell shell;
  EventSink sink;
  sink.emitOne("update-progress", 1);
  sink.on("launcher-start-update", [](const shell::Json&) {});
  EXPECT_FALSE(sink.withRuntime([](shell::Runtime& rt) { rt.quit(); }));
  EXPECT_TRUE(shell.emitted.empty());
  EXPECT_TRUE(shell.listening.empty());

  sink.open(shell);
  sink.emitOne("update-progress", shell::Json{{"percent", 5}});
  sink.emit("preset-applied", shell::Json::array({2}));
  sink.on("launcher-start-update", [](const shell::Json&) {});
  sink.on("launcher-auto-login", [](const shell::Json&) {});
  EXPECT_TRUE(sink.withRuntime([](shell::Runtime& rt) { rt.quit(); }));
  ASSERT_EQ(shell.emitted.size(), 2u);
  EXPECT_EQ(shell.emitted[0].second, shell::Json::array({shell::Json{{"percent", 5}}}));
  EXPECT_EQ(shell.emitted[1].second, shell::Json::array({2}));
  EXPECT_EQ(shell.listening.size(), 2u);
  EXPECT_EQ(shell.quits, 1);

  sink.close();
  EXPECT_TRUE(shell.listening.empty());
  sink.emitOne("update-complete", true);
  EXPECT_FALSE(sink.withRuntime([](shell::Runtime& rt) { rt.quit(); }));
  EXPECT_EQ(shell.emitted.size(), 2u);
  EXPECT_EQ(shell.quits, 1);
  EXPECT_FALSE(EventSink::none().isOpen());
}

}  // namespace
}  // namespace corvane::launcher
