#pragma once
// Text helpers over UTF-8 strings.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::core {

// One decoded UTF-8 sequence: the code point, or -1 for an invalid byte (then
// `size` is 1). Overlong forms, surrogates and values past U+10FFFF are invalid.
struct Rune {
  char32_t cp;
  bool valid;
  std::size_t size;
};
Rune decodeRune(std::string_view s, std::size_t pos) noexcept;
void appendRune(std::string& out, char32_t cp);

bool isSpace(char32_t cp) noexcept;      // Unicode White_Space
bool isPrintable(char32_t cp) noexcept;  // letters, marks, numbers, punctuation, symbols, U+0020

// Removes leading and trailing Unicode white space ("blanks").
std::string_view trimView(std::string_view s) noexcept;
std::string trim(std::string_view s);

// Unicode simple lowercase mapping; invalid bytes are kept as they are.
std::string toLower(std::string_view s);
// Unicode simple case folding (for case-insensitive comparison); invalid bytes kept.
std::string foldCase(std::string_view s);

// How much of a text a log line quotes: enough to recognise it, never a whole
// file that some other program left where a name was expected.
inline constexpr std::size_t kQuoteLimit = 256;

// Quotes a text for log lines: double quotes around it, `"` and `\` escaped,
// control characters as \n, \t, ... or \xNN, other non-printable code points as
// \uNNNN or \UNNNNNNNN, invalid UTF-8 bytes as \xNN; printable Unicode stays as it is.
// A text longer than `maxBytes` is cut before the first character that would
// pass it and marked after the closing quote with the bytes left out:
// "abc"...(+1234 bytes).
std::string quote(std::string_view s, std::size_t maxBytes = kQuoteLimit);

}  // namespace corvane::core
