/*
 * Tests the bridge between page messages and bound native operations. invoke converts a JSON
 * argument array into typed parameters and turns every result, including thrown exceptions, into a
 * CallOutcome. pageRuntimeScript fills its script template with the object's name and operation
 * names. readPageMessage checks the type of each member and gives the reason when it refuses a
 * message.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::shell {
namespace {

// Two raw operations throw, one a std::runtime_error and one a plain int, so that both ways invoke
// reports an exception are reached.
BoundObject sample() {
  BoundObject b{"App", {}};
  // The first template argument is the return type, and the rest are the parameter types the JSON
  // array is converted to, position by position.
  b.operations["Join"] = operationOf<std::string, std::string_view, int, bool>(
      [](std::string_view s, int n, bool flag) {
        return std::string(s) + ":" + std::to_string(n) + (flag ? "!" : "");
      });
  b.operations["Nothing"] = operationOf<void>([] {});
  b.operations["Throws"] = [](const Json&) -> Json { throw std::runtime_error("sem conexão"); };
  b.operations["ThrowsOddly"] = [](const Json&) -> Json { throw 7; };
  return b;
}

TEST(Invoke, ConvertsArgumentsAndReportsEveryFailureAsText) {
  const BoundObject b = sample();
  struct Case {
    std::string method;
    Json args;
    bool ok;
    Json result;
    std::string error;
  };
  // {"a"} leaves n and flag missing, so they take zero values and the result is "a:0". A number
  // where a string is expected, or the text "2" where an int is expected, is refused with the
  // argument's 1-based position.
  const Case cases[] = {
      {"Join", Json::array({"a", 2, true}), true, "a:2!", ""},
      {"Join", Json::array({"a"}), true, "a:0", ""},  // missing: zero values
      {"Join", Json::array({nullptr, nullptr, nullptr}), true, ":0", ""},
      {"Join", Json::object(), true, ":0", ""},  // not an array: no arguments
      {"Join", Json::array({1}), false, nullptr, "argumento 1 inválido"},
      {"Join", Json::array({"a", "2"}), false, nullptr, "argumento 2 inválido"},
      {"Nothing", Json::array(), true, nullptr, ""},
      {"Throws", Json::array(), false, nullptr, "sem conexão"},
      {"ThrowsOddly", Json::array(), false, nullptr, "erro desconhecido"},
      {"Absent", Json::array(), false, nullptr, "operação desconhecida: App.Absent"},
  };
  for (const auto& c : cases) {
    const CallOutcome out = invoke(b, c.method, c.args);
    EXPECT_EQ(out.ok, c.ok) << c.method << " " << c.args;
    EXPECT_EQ(out.result, c.result) << c.method << " " << c.args;
    EXPECT_EQ(out.error, c.error) << c.method << " " << c.args;
  }
}

TEST(PageRuntimeScript, NamesTheObjectAndItsOperationsAsJavaScriptLiterals) {
  BoundObject b{"App", {}};
  b.operations["GetCurrentDir"] = operationOf<void>([] {});
  b.operations["Quote\"Me"] = operationOf<void>([] {});
  const std::string js = pageRuntimeScript(b);
  EXPECT_NE(js.find(R"(const objectName = "App";)"), std::string::npos);
  // The names come out as one JSON array, so the quote inside Quote"Me is escaped instead of
  // ending the literal.
  EXPECT_NE(js.find(R"(["GetCurrentDir","Quote\"Me"])"), std::string::npos);
  EXPECT_EQ(js.find("__OBJECT_NAME__"), std::string::npos);
  EXPECT_EQ(js.find("__OPERATIONS__"), std::string::npos);
  // By default the webview transport is written into the template's check, and it only compares
  // equal when the Http transport is asked for below.
  EXPECT_NE(js.find("'webview' === 'http'"), std::string::npos);
  EXPECT_NE(pageRuntimeScript(b, PageTransport::Http).find("'http' === 'http'"), std::string::npos);
}

TEST(PageMessage, EachMemberIsReadOnlyAsTheTypeItMustHave) {
  using Kind = PageMessage::Kind;
  const auto call = readPageMessage(
      Json{{"kind", "call"}, {"object", "App"}, {"method", "Ping"}, {"args", {1, "a"}}});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, Kind::Call);
  EXPECT_EQ(call->object, "App");
  EXPECT_EQ(call->method, "Ping");
  EXPECT_EQ(call->args, Json::array({1, "a"}));
  const auto log = readPageMessage(Json{{"kind", "log"}, {"level", "error"}, {"message", 5}});
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->error);
  EXPECT_EQ(log->message, "(mensagem inválida)");  // a bad log line is still logged
  EXPECT_EQ(readPageMessage(Json{{"kind", "ready"}})->kind, Kind::Ready);
  // An emit without args gets an empty array, while args of any other type are refused below.
  EXPECT_EQ(readPageMessage(Json{{"kind", "emit"}, {"name", "x"}})->args, Json::array());

  // A member of the wrong type gives "mensagem inválida". Only a kind the reader does not know,
  // such as "eval", gives "mensagem desconhecida".
  const std::pair<Json, std::string> refused[] = {
      {Json::array(), "mensagem inválida"},
      {Json{{"kind", 1}}, "mensagem inválida"},
      {Json{{"kind", "call"}, {"object", "App"}, {"method", 3}}, "mensagem inválida"},
      {Json{{"kind", "emit"}, {"name", "x"}, {"args", "not an array"}}, "mensagem inválida"},
      {Json{{"kind", "window"}, {"op", Json::array()}}, "mensagem inválida"},
      {Json{{"kind", "eval"}}, "mensagem desconhecida"},
  };
  for (const auto& [msg, why] : refused) {
    const auto read = readPageMessage(msg);
    ASSERT_FALSE(read) << msg;
    EXPECT_EQ(read.error(), why) << msg;
  }
}

}  // namespace
}  // namespace corvane::shell
