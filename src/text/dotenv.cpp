/*
 * Turns .env text into key and value pairs in file order. parseDotEnv drops a leading byte-order
 * mark, then walks the text line by line, removing a trailing CR, skipping blank and comment lines
 * and an `export ` prefix. It splits each line at its first '=', checks the key and passes the
 * rest to parseValue, which handles single-quoted, double-quoted and unquoted values. Each failure
 * is reported with its 1-based line number, and the first one stops the whole parse.
 */
#include "text/dotenv.h"

#include <fmt/format.h>

namespace corvane::text {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool validKey(std::string_view k) {
  // A leading digit is refused, but digits elsewhere are allowed: "9A" fails, "_9" and "A9" pass.
  if (k.empty() || (k[0] >= '0' && k[0] <= '9')) return false;
  for (char c : k) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// What may follow a closing quote: blanks, then nothing or a comment.
bool onlyCommentLeft(std::string_view rest) {
  rest = trimBlanks(rest);
  return rest.empty() || rest.front() == '#';
}

core::Result<std::string> parseValue(std::string_view raw, int lineNo) {
  std::string_view v = trimBlanks(raw);
  auto bad = [&](std::string_view what) {
    return core::fail(fmt::format("linha {}: {}", lineNo, what));
  };
  // Covers both "KEY=" and "KEY=   ", since blanks are trimmed first.
  if (v.empty()) return std::string();

  if (v.front() == '\'') {
    // There are no escapes here, so the first later quote closes the value. For "'a#b' # x", close
    // is 4, the rest " # x" is only a comment, and the value is "a#b".
    const auto close = v.find('\'', 1);
    if (close == std::string_view::npos) return bad("aspas simples sem fechamento");
    if (!onlyCommentLeft(v.substr(close + 1))) return bad("texto após as aspas");
    return std::string(v.substr(1, close - 1));
  }

  if (v.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
      const char c = v[i];
      if (c == '"') {
        if (!onlyCommentLeft(v.substr(i + 1))) return bad("texto após as aspas");
        return out;
      }
      // A backslash as the last character fails this test and is kept as a plain character. The
      // loop then ends without a closing quote, so the line fails as unclosed.
      if (c == '\\' && i + 1 < v.size()) {
        const char n = v[++i];
        switch (n) {
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          default:
            out.push_back('\\');
            out.push_back(n);
            break;
        }
        continue;
      }
      out.push_back(c);
    }
    return bad("aspas duplas sem fechamento");
  }

  // Unquoted: a blank followed by '#' starts a comment.
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '#' && isBlank(v[i - 1])) {
      v = trimBlanks(v.substr(0, i));
      break;
    }
  }
  return std::string(v);
}

}  // namespace

core::Result<std::vector<EnvEntry>> parseDotEnv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<EnvEntry> entries;
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // With no newline left, this is the last line and the loop ends after it.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    line = trimBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    // The prefix is taken only when a blank follows it, so "exportFOO=1" keeps the key exportFOO
    // and "export=1" has the key "export".
    if (line.starts_with("export") && line.size() > 6 && isBlank(line[6])) {
      line = trimBlanks(line.substr(7));
    }
    // Only the first '=' splits, so "A=b=c" gives key A and value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      return core::fail(fmt::format("linha {}: falta o sinal de igual", lineNo));
    }
    const std::string_view key = trimBlanks(line.substr(0, eq));
    if (!validKey(key)) {
      return core::fail(fmt::format("linha {}: nome de chave inválido", lineNo));
    }
    auto value = parseValue(line.substr(eq + 1), lineNo);
    if (!value) return std::unexpected(std::move(value.error()));
    entries.push_back({std::string(key), std::move(*value)});
  }
  return entries;
}

}  // namespace corvane::text
