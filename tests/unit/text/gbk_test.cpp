// GBK as both systems read and write it: the same table runs on Linux (iconv)
// and on Windows (code page 936), so a file reads as the same text on both.
#include "text/gbk.h"

#include <gtest/gtest.h>

namespace corvane::text {
namespace {

// Bytes and text that convert into each other, both ways.
TEST(GbkTable, BytesAndTextConvertIntoEachOtherBothWays) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain ASCII with its line ends", "[Info]\r\nk = v1\n", "[Info]\r\nk = v1\n"},
      {"Chinese", "\xD6\xD0\xCE\xC4\xB7\xFE\xCE\xF1\xC6\xF7", "中文服务器"},
      // The euro sign is the single byte 0x80, as in code page 936.
      {"the euro sign alone", "\x80", "€"},
      {"the euro sign between Chinese", "\xD6\xD0\x80\xCE\xC4", "中€文"},
      {"0x80 as a second byte", "\x81\x80", "亐"},
      {"the first code of the extension", "\x81\x40", "丂"},
      {"Latin letters GBK holds", "\xA8\xA6\xA8\xB9", "éü"},
      {"punctuation", "\xA1\xA4\xA1\xAA\xA1\xA1", "·—\u3000"},
      {"an empty text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decodeGBK(c.bytes);
    EXPECT_FALSE(d.error) << d.error->message();
    EXPECT_EQ(d.text, c.text);
    auto encoded = encodeGBK(c.text);
    ASSERT_TRUE(encoded) << encoded.error().message();
    EXPECT_EQ(*encoded, c.bytes);
  }
}

// Bytes that do not decode: one U+FFFD for each place where decoding stops,
// going on after its first byte.
TEST(GbkTable, BytesWithoutCharactersDecodeToReplacementsAndTheRest) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      // The user-defined areas: characters of the private use area in code
      // page 936, nothing in glibc's table; neither reads them. Here 0xAAA1,
      // then 0xA141 from its second byte on.
      {"a user-defined code", "\xAA\xA1\x41", "\uFFFD\uFFFDA"},
      {"an unassigned code", "\xA2\xE3 x", "\uFFFD\uFFFD x"},
      {"the byte 0xFF",
       "a\xFF"
       "b",
       "a\uFFFDb"},
      {"a lead byte before a control character", "\x81\n1", "\uFFFD\n1"},
      {"a lead byte at the end", "a\x81", "a\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decodeGBK(c.bytes);
    EXPECT_TRUE(d.error);
    EXPECT_EQ(d.text, c.text);
  }
}

// Text that GBK cannot hold fails as a whole: never a "?" or a look-alike in
// its place.
TEST(GbkTable, TextGbkCannotHoldIsRefused) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a private-use character", "x \uE000"},
      {"a letter with only a look-alike in GBK", "Bär"},
      {"a character outside the first plane", "nome = 🐉"},
      {"bytes that are not UTF-8", "bad \xFF utf-8"},
      {"UTF-8 cut short", "中\xE6\x96"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto encoded = encodeGBK(c.text);
    EXPECT_FALSE(encoded) << "encoded as " << encoded->size() << " bytes";
  }
}

}  // namespace
}  // namespace corvane::text
