/*
 * Decodes and encodes UTF-8 by hand and builds case mapping, trimming and log quoting on it.
 * decodeRune is the one reader: the other functions step through text by the size it reports, and
 * an invalid byte comes back with size 1, so callers copy or escape that byte and go on. Case
 * mapping and printability look code points up in sorted tables from unicode_tables.inc by binary
 * search.
 */
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace corvane::core {
namespace {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};
struct CodePair {
  char32_t from;
  char32_t to;
};

#include "core/unicode_tables.inc"

// Needs the table sorted by from; a code point with no entry maps to itself.
template <std::size_t N>
char32_t lookupPair(const CodePair (&table)[N], char32_t cp) noexcept {
  const auto* end = table + N;
  const auto* it =
      std::lower_bound(table, end, cp, [](const CodePair& p, char32_t v) { return p.from < v; });
  return (it != end && it->from == cp) ? it->to : cp;
}

template <char32_t (*Map)(char32_t) noexcept>
std::string mapRunes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Both mappers send ASCII only to ASCII, so one byte in gives one byte out.
    if (c < 0x80) {  // ASCII fast path
      out.push_back(static_cast<char>(Map(c)));
      ++i;
      continue;
    }
    const Rune r = decodeRune(s, i);
    if (r.valid) {
      appendRune(out, Map(r.cp));
    } else {
      out.push_back(s[i]);
    }
    i += r.size;
  }
  return out;
}

char32_t lowerRune(char32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return lookupPair(kLowerMap, cp);
}

char32_t foldRune(char32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return lookupPair(kFoldMap, cp);
}

constexpr char kHex[] = "0123456789abcdef";

// Writes `digits` hex digits, high nibble first: value 7 with 2 digits gives \x07.
void appendHexEscape(std::string& out, char kind, std::uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHex[(value >> shift) & 0xF]);
  }
}

}  // namespace

// The lead byte sets the length and the smallest value that length may encode; C0, C1 and F5 and
// above are refused. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, U+00E9. The min
// check rejects overlong forms such as E0 80 80, which decodes to 0, below 0x800; a truncated
// sequence or bad continuation byte returns size 1.
Rune decodeRune(std::string_view s, std::size_t pos) noexcept {
  const Rune bad{0, false, 1};
  if (pos >= s.size()) return bad;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, true, 1};

  std::size_t len;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return bad;
  }
  if (pos + len > s.size()) return bad;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if ((b & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, true, len};
}

// Picks the length by range: 0xE9 becomes 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void appendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isSpace(char32_t cp) noexcept {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool isPrintable(char32_t cp) noexcept {
  const auto* begin = std::begin(kPrintableRanges);
  const auto* end = std::end(kPrintableRanges);
  // Needs kPrintableRanges sorted and non-overlapping: the search finds the first range ending at
  // or after cp, and cp is printable only if that range also starts at or before it.
  const auto* it =
      std::lower_bound(begin, end, cp, [](const CodeRange& r, char32_t v) { return r.hi < v; });
  return it != end && it->lo <= cp;
}

std::string_view trimView(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Rune r = decodeRune(s, begin);
    if (!r.valid || !isSpace(r.cp)) break;
    begin += r.size;
  }
  std::size_t end = s.size();
  // Example: 'a' C2 A0 has end 3; start steps back from A0 to C2, which decodes as U+00A0 of size
  // 2 ending exactly at 3, so end becomes 1 and the result is "a". A sequence that does not end
  // exactly at end stops the trim.
  while (end > begin) {
    // Step back to the start of the last sequence (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Rune r = decodeRune(s, start);
    if (!r.valid || start + r.size != end || !isSpace(r.cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string trim(std::string_view s) { return std::string(trimView(s)); }

std::string toLower(std::string_view s) { return mapRunes<lowerRune>(s); }

std::string foldCase(std::string_view s) { return mapRunes<foldRune>(s); }

std::string quote(std::string_view s, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(s.size(), maxBytes) + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const Rune r = decodeRune(s, i);
    // i never passes maxBytes, so the subtraction cannot wrap; quote("abcdef", 4) stops at i = 4
    // and gives "abcd"...(+2 bytes). An escaped invalid byte counts as the single input byte it
    // was.
    if (r.size > maxBytes - i) break;  // whole characters only
    if (!r.valid) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    const char32_t cp = r.cp;
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrintable(cp)) {
          // Printable characters are copied as their original bytes, already checked by
          // decodeRune.
          out.append(s.substr(i, r.size));
        } else if (cp < 0x80) {
          appendHexEscape(out, 'x', cp, 2);
        } else if (cp < 0x10000) {
          appendHexEscape(out, 'u', cp, 4);
        } else {
          appendHexEscape(out, 'U', cp, 8);
        }
    }
    i += r.size;
  }
  out.push_back('"');
  if (i < s.size()) out.append("...(+").append(std::to_string(s.size() - i)).append(" bytes)");
  return out;
}

}  // namespace corvane::core
