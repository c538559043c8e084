#include "core/text.h"

#include <gtest/gtest.h>

#include "core/timestamp.h"

namespace corvane::core {
namespace {

using namespace std::string_literals;

TEST(Quote, EscapesWhatLogLinesCannotCarryAndKeepsPrintableUnicode) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\jogo\x64)", R"("C:\\jogo\\x64")"},
      {"a\tb", R"("a\tb")"},
      {"line1\nline2\r\n", R"("line1\nline2\r\n")"},
      {"nul\0byte"s, R"("nul\x00byte")"},
      {"bell\a del\x7f esc\x1b", R"("bell\a del\x7f esc\x1b")"},
      {"bad \xff byte", R"("bad \xff byte")"},
      {"cut \xe2\x82", R"("cut \xe2\x82")"},            // truncated sequence: bytes one by one
      {"overlong \xc0\xaf", R"("overlong \xc0\xaf")"},  // never decoded as '/'
      {"açúcar Ωμέγα 龍 🐉", R"("açúcar Ωμέγα 龍 🐉")"},
      {"nbsp\u00a0bom\ufeff", R"("nbsp\u00a0bom\ufeff")"},
      {"tag\U000E0001", R"("tag\U000e0001")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.in), c.want) << "input bytes: " << c.in.size();
  }
}

TEST(Quote, ALongTextIsCutAtAWholeCharacterAndMarked) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"abc", 3, R"("abc")"},  // at the limit: whole
      {"abcdef", 3, R"("abc"...(+3 bytes))"},
      {"a\u00e7b", 2, R"("a"...(+3 bytes))"},  // ç is never split
      {"a\nb", 2, R"("a\n"...(+1 bytes))"},    // the limit counts the text, not its escapes
      {"\xff\xfe", 1, R"("\xff"...(+1 bytes))"},
      {"x", 0, R"(""...(+1 bytes))"},
      {"", 0, R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in, c.limit), c.want) << c.in;

  // By default a log line quotes a few hundred bytes of whatever it was given.
  const std::string file(150 * 1024, 'z');
  EXPECT_EQ(quote(file), "\"" + std::string(kQuoteLimit, 'z') + "\"...(+" +
                             std::to_string(file.size() - kQuoteLimit) + " bytes)");
}

TEST(Trim, RemovesUnicodeBlanksAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n x y \v\f", "x y"},
      {"\u00a0\u3000pt-BR\u2003\u0085", "pt-BR"},
      {"\xff key \xff", "\xff key \xff"},                    // invalid bytes are not blanks
      {"\u200bzero-width\u200b", "\u200bzero-width\u200b"},  // not white space
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim(in), want) << in;
}

TEST(CaseMapping, LowerAndFoldCoverUnicodeAndKeepInvalidBytes) {
  EXPECT_EQ(toLower("PT-BR"), "pt-br");
  EXPECT_EQ(toLower("AÇÃO Über ΣΟΦΙΑ Ǆ"), "ação über σοφια ǆ");
  EXPECT_EQ(toLower("A\xffZ"), "a\xffz");
  EXPECT_EQ(foldCase("Straße"), "straße");       // simple folding keeps ß
  EXPECT_EQ(foldCase("\u212Aelvin"), "kelvin");  // Kelvin sign folds to k
  EXPECT_EQ(foldCase("ΣΑΣ"), foldCase("σας"));   // final sigma folds with sigma
}

TEST(Timestamp, LogFormatsPadEveryField) {
  const LocalTime t{2026, 3, 7, 4, 5, 9, 42};
  EXPECT_EQ(formatStamp(t), "2026-03-07 04:05:09");
  EXPECT_EQ(formatStampMillis(t), "2026-03-07 04:05:09.042");
  EXPECT_EQ(formatRFC3339(t), "2026-03-07T04:05:09Z");
  EXPECT_EQ(formatRFC3339({2026, 3, 7, 4, 5, 9, 0, -3 * 3600}), "2026-03-07T04:05:09-03:00");
  EXPECT_EQ(formatRFC3339({2026, 3, 7, 4, 5, 9, 0, 5 * 3600 + 1800}), "2026-03-07T04:05:09+05:30");
}

}  // namespace
}  // namespace corvane::core
