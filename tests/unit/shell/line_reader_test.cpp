/*
 * Tests the headless shell's input guards. LineReader cuts fed chunks into lines and hands each
 * line to a sink. It refuses a line as soon as the line passes its limit and keeps only the line's
 * first limit bytes. nestedDeeperThan counts bracket depth outside strings against kMaxJsonDepth.
 * readableId recovers a top-level id even from a cut or too-deep line.
 */
#include "shell/headless/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::shell::headless {
namespace {

// `n` arrays, one inside the other.
std::string nest(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// Splits text into consecutive pieces of at most size bytes, the last one shorter when needed;
// e.g. 10 bytes in pieces of 7 give 7 and 3.
std::vector<std::string> pieces(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  return out;
}

// What a reader handed out: the text of each line, "REFUSED:" before a refused one's.
std::vector<std::string> read(std::size_t limit, const std::vector<std::string>& chunks,
                              bool finish = true) {
  std::vector<std::string> out;
  // The prefix lets one vector of strings record both each line's text and whether it was refused.
  const LineReader::Sink sink = [&](LineReader::Line&& l) {
    out.push_back((l.tooLong ? "REFUSED:" : "") + l.text);
  };
  LineReader reader(limit);
  for (const auto& c : chunks) reader.feed(c, sink);
  // finish hands out a last line that has no newline; without it an unfinished line is never
  // handed out.
  if (finish) reader.finish(sink);
  return out;
}

TEST(LineReader, CutsLinesAndRefusesTheOverLongOnes) {
  const std::string call = R"({"id":1,"call":"CheckSystemStatus","args":[]})";
  const std::string shortCall = R"({"id":2})";  // within the limit of 16 below
  const std::string longLine(40, 'x');
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<std::string> chunks;
    bool finish;
    std::vector<std::string> lines;
  };
  // With limit 16, a 16-byte line passes, and a 17-byte line is refused with its first 16 bytes.
  // The rest of a refused line, up to its newline, is dropped, so the next line reads whole. A
  // refused line that never ends is not handed out a second time by finish.
  const Case cases[] = {
      {"a normal line", kMaxLineBytes, {call + "\n"}, true, {call}},
      {"two lines in one chunk, a blank one kept for the shell to skip",
       kMaxLineBytes,
       {call + "\n\n" + call + "\n"},
       true,
       {call, "", call}},
      {"a line split across many chunks", kMaxLineBytes, pieces(call + "\n", 1), true, {call}},
      {"lines split across chunks of seven",
       kMaxLineBytes,
       pieces(call + "\n" + call + "\n", 7),
       true,
       {call, call}},
      {"a last line without its newline", kMaxLineBytes, {call}, true, {call}},
      {"nothing before the end of input for an unfinished line", kMaxLineBytes, {call}, false, {}},
      {"a line of exactly the limit",
       16,
       {std::string(16, 'a') + "\n"},
       true,
       {std::string(16, 'a')}},
      {"a line one byte over the limit",
       16,
       {std::string(17, 'a') + "\nok\n"},
       true,
       {"REFUSED:" + std::string(16, 'a'), "ok"}},
      {"an over-long line followed by a normal one",
       16,
       {longLine + "\n" + shortCall + "\n"},
       true,
       {"REFUSED:" + longLine.substr(0, 16), shortCall}},
      {"the same in chunks of three",
       16,
       pieces(longLine + "\n" + shortCall + "\n", 3),
       true,
       {"REFUSED:" + longLine.substr(0, 16), shortCall}},
      {"refused before its newline comes",
       16,
       {longLine},
       false,
       {"REFUSED:" + longLine.substr(0, 16)}},
      {"a refused line never ended is not read again at the end",
       16,
       {longLine, longLine},
       true,
       {"REFUSED:" + longLine.substr(0, 16)}},
      {"a refused line ending right at a chunk's end",
       16,
       {longLine, "\n", "ok\n"},
       true,
       {"REFUSED:" + longLine.substr(0, 16), "ok"}},
      {"two over-long lines in a row",
       16,
       {longLine + "\n" + longLine + "\nok"},
       true,
       {"REFUSED:" + longLine.substr(0, 16), "REFUSED:" + longLine.substr(0, 16), "ok"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.limit, c.chunks, c.finish), c.lines) << c.name;
  }
}

TEST(LineReader, AHugeLineIsRefusedOnceAndHeldOnlyUpToTheLimit) {
  // 4 MiB of one line in 16 KiB chunks, as the shell reads them, then a call.
  const std::string chunk(16384, 'x');
  std::vector<LineReader::Line> lines;
  LineReader reader;
  const LineReader::Sink sink = [&](LineReader::Line&& l) { lines.push_back(std::move(l)); };
  reader.feed(R"({"id":9,"call":"X","args":[")", sink);
  // 256 chunks of 16384 bytes make 4 MiB, far past kMaxLineBytes.
  for (int i = 0; i < 256; ++i) reader.feed(chunk, sink);
  ASSERT_EQ(lines.size(), 1u);  // refused while it still runs on
  EXPECT_TRUE(lines[0].tooLong);
  // However much more is fed, the refused line holds exactly the limit's worth of bytes.
  EXPECT_EQ(lines[0].text.size(), kMaxLineBytes);
  // The id can still be read from the kept prefix because it comes first in the line.
  EXPECT_EQ(readableId(lines[0].text), 9);
  // The closing quote and brackets end the refused line without a second refusal, and the call
  // after it comes through whole.
  reader.feed("\"]}\n{\"id\":10}\n", sink);
  reader.finish(sink);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[1].tooLong);
  EXPECT_EQ(lines[1].text, R"({"id":10})");
}

TEST(JsonNesting, CountsBracketsOutsideStringsUpToTheLimit) {
  // The outer object counts: an id or args value nested 63 deep makes a line 64 deep.
  const auto withId = [](const std::string& id) {
    // With the outer object and nest(63), the deepest point is 1 + 63 = 64, the most allowed;
    // nest(64) reaches 65.
    return R"({"id":)" + id + R"(,"call":"X","args":[]})";
  };
  const auto withArgs = [](const std::string& args) {
    return R"({"id":1,"call":"X","args":)" + args + "}";
  };
  // 200000 opening brackets and braces that must add no depth at all when they sit inside a JSON
  // string.
  const std::string deepInString = std::string(100000, '[') + std::string(100000, '{');
  struct Case {
    const char* name;
    std::string text;
    bool tooDeep;
  };
  // In "objects count", 1 outer brace + 1 bracket + 63 braces give 65, so the line is too deep. In
  // the last case, 100 leading ']' leave the depth at zero, so the 64-deep call after them is
  // still accepted.
  const Case cases[] = {
      {"a normal call", withArgs("[]"), false},
      {"not JSON at all", "not json", false},
      {"id nested to a line 64 deep", withId(nest(63)), false},
      {"id nested to a line 65 deep", withId(nest(64)), true},
      {"id nested 100000 deep", withId(nest(100000)), true},
      {"args nested to a line 64 deep", withArgs(nest(63)), false},
      {"args nested to a line 65 deep", withArgs(nest(64)), true},
      {"args nested 100000 deep", withArgs(nest(100000)), true},
      {"objects count as arrays do", withArgs("[" + std::string(63, '{') + "]"), true},
      {"deep but unclosed still counts", withArgs(std::string(100000, '[')), true},
      {"brackets inside a string do not count", withArgs("[\"" + deepInString + "\"]"), false},
      {"nor inside a key", "{\"" + deepInString + "\":1}", false},
      {"nor after an escaped quote inside a string", withArgs(R"(["\")" + deepInString + "\"]"),
       false},
      {"an escaped backslash ends before the quote that closes the string",
       withArgs(R"(["\\",)" + nest(64) + "]"), true},
      {"a quote after an escaped backslash and quote still inside",
       withArgs(R"(["\\\")" + deepInString + "\"]"), false},
      {"closing brackets without opening ones do not go below zero",
       std::string(100, ']') + withArgs(nest(63)), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nestedDeeperThan(c.text), c.tooDeep) << c.name;
  }
  // The case depths above are worked out from this limit of 64.
  EXPECT_EQ(kMaxJsonDepth, 64u);
}

TEST(JsonNesting, TheIdOfARefusedLineIsReadWhenItCanBe) {
  struct Case {
    const char* name;
    std::string text;
    Json id;
  };
  // An id is only found as a key of the outermost object. An id holding an array or a deeply
  // nested value gives null, while an id placed after args nested 100000 deep is still found.
  const Case cases[] = {
      {"a number first", R"({"id":7,"call":"X","args":[]})", 7},
      {"a string with an escaped quote", R"({"id":"a\"b","call":"X"})", "a\"b"},
      {"after the other keys", R"({"call":"X","args":[[1],{"id":2}],"id":true})", true},
      {"in a line cut short", R"({"id":3,"call":"X","args":["xxxxxxx)", 3},
      {"after args nested 100000 deep", R"({"args":)" + nest(100000) + R"(,"id":5})", 5},
      {"an id nested 100000 deep", R"({"id":)" + nest(100000) + R"(,"call":"X"})", nullptr},
      {"an id that is an array", R"({"id":[1],"call":"X"})", nullptr},
      {"an id only inside another value", R"({"x":{"id":1}})", nullptr},
      {"an outer array", R"([{"id":1}])", nullptr},
      {"a cut line before its id", R"({"call":"X","args":["xxx)", nullptr},
      {"not JSON", "not json", nullptr},
      {"nothing", "", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readableId(c.text), c.id) << c.name;
  }
}

}  // namespace
}  // namespace corvane::shell::headless
