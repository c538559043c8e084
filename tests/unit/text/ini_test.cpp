/*
 * Tests GBK conversion as the INI code uses it, and parseIniText's forgiving rules, including the
 * overlong-line cutoff. renderIni puts kGameSettingsOrder's sections first. The file helpers read,
 * merge and strip INI files and leave the old file untouched when the new text cannot be encoded.
 */
#include "text/ini.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "text/gbk.h"

namespace corvane::text {
namespace {

using testing::TempDir;

// The result is dereferenced without a check, so this helper is only for text GBK can hold.
std::string gbk(std::string_view utf8) { return *encodeGBK(utf8); }

TEST(Gbk, RoundTripsChineseAndRefusesWhatGbkCannotHold) {
  const std::string text = "[Info]\r\n名称 = 中文服务器\r\n";
  auto bytes = encodeGBK(text);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), text.size() - 7);  // seven 3-byte UTF-8 characters, 2 bytes each in GBK
  const Decoded back = decodeGBK(*bytes);
  EXPECT_FALSE(back.error);
  EXPECT_EQ(back.text, text);

  auto emoji = encodeGBK("nome = 🐉");
  ASSERT_FALSE(emoji);  // never a "?" in its place
  EXPECT_FALSE(encodeGBK("bad \xff utf-8"));
}

// A bad sequence costs itself only: one U+FFFD each, and every other line of
// the file still reads as Chinese.
TEST(Gbk, EachBadSequenceBecomesOneReplacementCharacterAndTheRestDecodes) {
  // Valid GBK before and after each bad sequence shows that decoding resumes right after it.
  const std::string good1 = gbk("亚洲\r\n"), good2 = gbk("服务器\t127.0.0.1:29000\r\n");
  const struct {
    const char* what;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"a lead byte before a space", good1 + "bad\x81 line\r\n" + good2,
       "亚洲\r\nbad\uFFFD line\r\n服务器\t127.0.0.1:29000\r\n"},
      {"a lead byte cut off at the end", "ok \x81", "ok \uFFFD"},
      {"two bad bytes in a row", good1 + "\xff\xff" + good2,
       "亚洲\r\n\uFFFD\uFFFD服务器\t127.0.0.1:29000\r\n"},
      {"a lead byte before a newline", "\x81\n" + good1, "\uFFFD\n亚洲\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decodeGBK(c.bytes);
    EXPECT_TRUE(d.error);
    EXPECT_EQ(d.text, c.want);
  }
  // Past the converter's 4 KiB steps too.
  const std::string many(5000, 'a');
  const Decoded d = decodeGBK(many + "\x81 " + good1);
  // One replacement is expected past the 5000 bytes, with the space after the bad lead byte kept.
  EXPECT_TRUE(d.text == many + "\uFFFD 亚洲\r\n") << d.text.substr(many.size());
}

TEST(ParseIni, ForgivingRules) {
  const std::string text =
      "orphan = dropped\r\n"
      "; comment\r\n"
      "# comment\r\n"
      "\r\n"
      "[Video]\r\n"
      "  RenderWid =  1920  \r\n"
      "Formula = a=b=c\r\n"
      "no equals sign\r\n"
      "Dup = 1\n"
      "Dup = 2\n"
      "[]\n"
      "lost = yes\n"
      "[ Spaced ]\n"
      "k = v\n"
      "[Video]\n"
      "Gamma = 5\n";
  // The orphan key before any section is dropped, along with comments and the line without =. Keys
  // and values are trimmed, and only the first = splits. The last Dup wins. "[]" loses its keys.
  // Spaces inside a section name are kept. The repeated [Video] merges into one section, giving
  // two sections.
  const IniDocument doc = parseIniText(text);
  ASSERT_EQ(doc.size(), 2u);
  const IniSection want{{"RenderWid", "1920"}, {"Formula", "a=b=c"}, {"Dup", "2"}, {"Gamma", "5"}};
  EXPECT_EQ(doc.at("Video"), want);
  EXPECT_EQ(doc.at(" Spaced "), (IniSection{{"k", "v"}}));
}

TEST(ParseIni, AnOverlongLineEndsTheDocument) {
  // The y line is longer than kMaxIniLine, so parsing stops there: x survives, and y and all of
  // [B] are lost.
  const std::string text = "[A]\nx = 1\ny = " + std::string(kMaxIniLine, 'z') + "\n[B]\nw = 2\n";
  const IniDocument doc = parseIniText(text);
  EXPECT_EQ(doc, (IniDocument{{"A", {{"x", "1"}}}}));
  // A line of exactly the limit, line feed included, still counts.
  const std::string edge = "[A]\nk = " + std::string(kMaxIniLine - 5, 'q') + "\n";
  EXPECT_EQ(parseIniText(edge).at("A").at("k").size(), kMaxIniLine - 5);
}

TEST(RenderIni, OrderListFirstCrlfPairsAndALoneLineFeedAfterEachSection) {
  const IniDocument doc{{"Zeta", {{"a", "1"}}},
                        {"Launcher", {{"Lang", "0"}}},
                        {"Empty", {}},
                        {"Video", {{"Gamma", "5"}, {"FullScreen", "1"}}},
                        {"Info", {{"Ver", "2"}}}};
  // Info, Video and Launcher come first in kGameSettingsOrder's order, then Empty and Zeta by
  // name. Keys are sorted within each section, each line ends in CRLF, and each section ends with
  // a lone LF. An empty section is still written.
  EXPECT_EQ(renderIni(doc, kGameSettingsOrder),
            "[Info]\r\nVer = 2\r\n\n"
            "[Video]\r\nFullScreen = 1\r\nGamma = 5\r\n\n"
            "[Launcher]\r\nLang = 0\r\n\n"
            "[Empty]\r\n\n"
            "[Zeta]\r\na = 1\r\n\n");
}

TEST(IniFiles, UtfEightAndInvalidBytesStillLoad) {
  TempDir dir;
  // UTF-8 bytes read as GBK: other characters, but no failure.
  testing::writeText(dir / "utf8.ini", "[S]\r\nname = 测试文本\r\n");
  auto text = readIniBytes(dir / "utf8.ini");
  ASSERT_TRUE(text);
  const IniDocument doc = parseIniText(*text);
  ASSERT_TRUE(doc.contains("S"));
  // The UTF-8 bytes decode as other characters, but the value still loads and is not empty.
  EXPECT_NE(doc.at("S").at("name"), "测试文本");
  EXPECT_FALSE(doc.at("S").at("name").empty());

  testing::writeText(dir / "bad.ini", "[S]\r\nk = \xff\xff\r\nok = 1\r\n");
  text = readIniBytes(dir / "bad.ini");
  ASSERT_TRUE(text);
  // Invalid bytes in one value do not stop the keys after it.
  EXPECT_EQ(parseIniText(*text).at("S").at("ok"), "1");

  // Reading a missing file is an error.
  EXPECT_FALSE(readIniBytes(dir / "missing.ini"));
}

TEST(IniFiles, AFailedEncodingLeavesTheOldFileByteForByte) {
  TempDir dir;
  const auto path = dir / "userdata" / "systemsettings.ini";
  ASSERT_TRUE(writeIniDocument(path, {{"Launcher", {{"Nome", "龍 ü é"}}}}, kGameSettingsOrder));
  const std::string before = testing::readText(path);
  EXPECT_EQ(before, gbk("[Launcher]\r\nNome = 龍 ü é\r\n\n"));

  auto st =
      saveIniMerged(path, {{"Launcher", IniSection{{"Nome", "dragão 🐉"}}}}, kGameSettingsOrder);
  ASSERT_FALSE(st);
  EXPECT_EQ(testing::readText(path), before);
}

TEST(IniFiles, MergeKeepsWhatTheUpdateDoesNotMentionAndStripRemovesKeys) {
  TempDir dir;
  const auto path = dir / "s.ini";
  testing::writeText(path, gbk("[Custom]\r\nx = 1\r\n[Launcher]\r\nDebugOn = 1\r\nLang = 3\r\n"
                               "[Video]\r\nGamma = 2\r\n"));
  // The Video keys are merged, so Gamma is replaced and Shadow added. Audio with nullopt removes
  // that section, which is absent anyway. Custom is not mentioned and is kept, written after the
  // ordered sections.
  ASSERT_TRUE(saveIniMerged(
      path, {{"Video", IniSection{{"Gamma", "7"}, {"Shadow", "1"}}}, {"Audio", std::nullopt}},
      kGameSettingsOrder));
  ASSERT_TRUE(stripIniSectionKeys(path, "Launcher", {"DebugOn", "Absent"}));
  // The expected text is ASCII, so its GBK bytes equal these literals.
  EXPECT_EQ(testing::readText(path),
            "[Video]\r\nGamma = 7\r\nShadow = 1\r\n\n"
            "[Launcher]\r\nLang = 3\r\n\n"
            "[Custom]\r\nx = 1\r\n\n");

  ASSERT_TRUE(
      stripIniSectionKeys(path, "Launcher", {"Lang"}));  // the section goes with its last key
  EXPECT_EQ(parseIniText(*readIniBytes(path)).contains("Launcher"), false);
  // Stripping keys from a missing file succeeds and creates no file.
  EXPECT_TRUE(stripIniSectionKeys(dir / "missing.ini", "Launcher", {"k"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.ini"));
}

}  // namespace
}  // namespace corvane::text
