/*
 * Tests parseDotEnv against a table of accepted syntax, compared as ordered key/value pairs.
 * Malformed text must fail as a whole, with a message naming the offending line.
 */
#include "text/dotenv.h"

#include <gtest/gtest.h>

namespace corvane::text {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// EXPECT rather than ASSERT lets a failed parse record a failure and return an empty list, so the
// table loop goes on to the other cases.
Entries parsed(std::string_view text) {
  auto r = parseDotEnv(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  Entries out;
  if (r) {
    for (auto& e : *r) out.emplace_back(e.key, e.value);
  }
  return out;
}

TEST(DotEnv, AcceptedSyntax) {
  struct Case {
    const char* name;
    std::string_view text;
    Entries want;
  };
  const Case cases[] = {
      {"plain", "PANEL_URL=https://painel.example\n", {{"PANEL_URL", "https://painel.example"}}},
      {"blanks around key and value", "  KEY =  value  \t", {{"KEY", "value"}}},
      {"comments and blank lines", "# header\n\n   # indented\nA=1\n\n", {{"A", "1"}}},
      {"crlf and bom",
       "\xEF\xBB\xBF"
       "A=1\r\nB=2\r\n",
       {{"A", "1"}, {"B", "2"}}},
      {"export prefix",
       "export A=1\nexport\tB=2\nexporter=3",
       {{"A", "1"}, {"B", "2"}, {"exporter", "3"}}},
      {"empty values", "A=\nB=''\nC=\"\"", {{"A", ""}, {"B", ""}, {"C", ""}}},
      {"inline comment after a blank",
       "A=value # note\nB=value\t#note",
       {{"A", "value"}, {"B", "value"}}},
      {"hash inside a word", "PIN=sha256/abc#def", {{"PIN", "sha256/abc#def"}}},
      {"only equals counts once", "URL=https://x/?a=b&c=d", {{"URL", "https://x/?a=b&c=d"}}},
      {"single quotes are literal", R"(A='  x \n $HOME # y ')", {{"A", R"(  x \n $HOME # y )"}}},
      {"double-quote escapes",
       R"(A="l1\nl2\t\"q\" \\ \$ \x")",
       {{"A", "l1\nl2\t\"q\" \\ \\$ \\x"}}},
      {"comment after quotes", "A=\"x\" # c\nB='y'   ", {{"A", "x"}, {"B", "y"}}},
      {"hash inside quotes", "A=\"a # b\"", {{"A", "a # b"}}},
      {"duplicates kept in order", "A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
      {"no trailing newline, utf-8 value", "NAME=Corvane Ação", {{"NAME", "Corvane Ação"}}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE names the case in any failure message from this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.text), c.want);
  }
}

TEST(DotEnv, MalformedTextFailsAsAWholeNamingTheLine) {
  // Line numbers count blank lines, as the third-line case shows. Control and invalid bytes
  // without an equals sign are reported as a missing equals sign.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"A=1\nno equals here\n", "linha 2: falta o sinal de igual"},
      {"=value", "linha 1: nome de chave inválido"},
      {"1KEY=x", "linha 1: nome de chave inválido"},
      {"MY KEY=x", "linha 1: nome de chave inválido"},
      {"A=1\n\nB=\"open", "linha 3: aspas duplas sem fechamento"},
      {"A='open", "linha 1: aspas simples sem fechamento"},
      {"A=\"x\"y", "linha 1: texto após as aspas"},
      {"\x01\x02garbage\xff", "linha 1: falta o sinal de igual"},
  };
  for (const auto& [text, want] : cases) {
    auto r = parseDotEnv(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().message(), want);
  }
}

}  // namespace
}  // namespace corvane::text
