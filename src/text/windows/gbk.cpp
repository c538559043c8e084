// GBK through Windows' code page 936.
//
// Both systems must read a file as the same text and write a text as the same
// bytes. Code page 936 and glibc's GBK agree on every character but two
// groups, settled so:
// - the byte 0x80 on its own is the euro sign in code page 936; the Linux
//   half reads and writes it so too;
// - code page 936 gives the user-defined areas of GBK (0xAAA1–0xAFFE,
//   0xF8A1–0xFEFE, 0xA140–0xA7A0) and its unassigned codes characters of the
//   private use area (U+E000–U+F8FF), which glibc refuses: here too they do
//   not decode (a U+FFFD each), and private-use characters do not encode.
#include "text/gbk.h"

#include <string>

#include "platform/windows/wide.h"

namespace corvane::text {
namespace {

namespace win = platform::win;

constexpr UINT kGbk = 936;
constexpr wchar_t kReplacement = 0xFFFD;

bool privateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

bool leadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool trailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

core::Error badAt(bool cutOff, std::size_t at, std::string_view direction) {
  return core::Error(std::string(cutOff ? "sequência incompleta" : "caractere sem equivalente") +
                     " na posição " + std::to_string(at) + " (" + std::string(direction) + ")");
}

// The characters of one GBK sequence (one or two bytes), strictly; empty
// when the code page has none for it.
std::wstring decodeStrict(std::string_view bytes) {
  const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                      out.data(), n);
  return out;
}

bool anyPrivateUse(std::wstring_view text) {
  for (const wchar_t c : text) {
    if (privateUse(c)) return true;
  }
  return false;
}

// The UTF-8 sequence at the start of `text`: its code point and length, or a
// length of 0 when it is not valid UTF-8 (`cutOff` when it is only cut short
// by the end of the text).
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
  bool cutOff = false;
};
CodePoint nextCodePoint(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1};
  // The sequence's length, the bits of its first byte, and the least code
  // point it may hold (a longer form than needed is not UTF-8).
  struct Form {
    std::size_t length;
    char32_t bits;
    char32_t least;
  };
  Form form{};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    form = {2, b0 & 0x1Fu, 0x80};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    form = {3, b0 & 0x0Fu, 0x800};
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    form = {4, b0 & 0x07u, 0x10000};
  } else {
    return {};
  }
  const std::size_t length = form.length;
  const char32_t least = form.least;
  char32_t value = form.bits;
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {0, 0, true};
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return {};
    value = (value << 6) | (b & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// One character in GBK, strictly: no best fit ("a" for "ä"), no default
// character; empty when GBK has none.
std::string encodeOne(std::wstring_view wide) {
  BOOL usedDefault = FALSE;
  char out[8];
  const int n =
      WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          out, sizeof out, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return {};
  return std::string(out, static_cast<std::size_t>(n));
}

}  // namespace

Decoded decodeGBK(std::string_view bytes) {
  if (!IsValidCodePage(kGbk)) {
    return {std::string(bytes), core::Error("conversão GBK→UTF-8 indisponível")};
  }
  // The whole text at once, when it decodes cleanly.
  std::wstring whole = decodeStrict(bytes);
  if ((!whole.empty() || bytes.empty()) && !anyPrivateUse(whole)) return {win::narrow(whole), {}};

  // Otherwise sequence by sequence: each one that does not decode becomes one
  // U+FFFD and decoding goes on after its first byte (the byte after a bad
  // lead byte is often plain ASCII: a space, a digit).
  Decoded d;
  std::wstring text;
  std::size_t at = 0;
  auto bad = [&](bool cutOff) {
    if (!d.error) d.error = badAt(cutOff, at, "GBK→UTF-8");
    text.push_back(kReplacement);
    ++at;
  };
  while (at < bytes.size()) {
    // Plain ASCII runs need no call each.
    const std::size_t start = at;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    if (at > start) text.append(decodeStrict(bytes.substr(start, at - start)));
    if (at == bytes.size()) break;
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 1;
    if (leadByte(lead)) {
      if (at + 1 == bytes.size()) {
        bad(true);
        break;
      }
      if (!trailByte(static_cast<unsigned char>(bytes[at + 1]))) {
        bad(false);
        continue;
      }
      length = 2;
    }
    const std::wstring one = decodeStrict(bytes.substr(at, length));
    if (one.empty() || anyPrivateUse(one)) {
      bad(false);
      continue;
    }
    text.append(one);
    at += length;
  }
  d.text = win::narrow(text);
  return d;
}

core::Result<std::string> encodeGBK(std::string_view text) {
  if (!IsValidCodePage(kGbk)) return core::fail("conversão UTF-8→GBK indisponível");
  // The whole text at once, when every character has its GBK bytes.
  if (const std::wstring wide = win::widenStrict(text); !wide.empty() && !anyPrivateUse(wide)) {
    BOOL usedDefault = FALSE;
    const int n =
        WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                            nullptr, 0, nullptr, &usedDefault);
    if (n > 0 && !usedDefault) {
      std::string out(static_cast<std::size_t>(n), '\0');
      WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          out.data(), n, nullptr, &usedDefault);
      if (!usedDefault) return out;
    }
  }
  // Otherwise character by character, to name the place of the first
  // character that GBK cannot hold (or that is not UTF-8): it fails the whole
  // text. Plain ASCII is copied as it is (GBK keeps it).
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      out.push_back(text[at++]);
      continue;
    }
    const CodePoint cp = nextCodePoint(text.substr(at));
    if (cp.length == 0) return core::fail(badAt(cp.cutOff, at, "UTF-8→GBK"));
    const std::wstring wide = win::widen(text.substr(at, cp.length));
    const std::string encoded = privateUse(cp.value) ? std::string() : encodeOne(wide);
    if (encoded.empty()) return core::fail(badAt(false, at, "UTF-8→GBK"));
    out.append(encoded);
    at += cp.length;
  }
  return out;
}

}  // namespace corvane::text
