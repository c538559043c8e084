#include "path_text_check.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/path_text.h"

namespace corvane::layering {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "path-text-ok:";

bool identifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier (or number) that `out` ends with.
std::string_view trailingWord(const std::string& out) {
  std::size_t b = out.size();
  while (b > 0 && identifierChar(out[b - 1])) --b;
  return std::string_view(out).substr(b);
}

void keepLineBreaks(std::string& out, std::string_view part) {
  out.append(static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n')), '\n');
}

// "S" for a string literal in a known encoding: ASCII, or one whose prefix
// names its encoding (u8"Ação"); "N" for a plain narrow one with other bytes,
// which the compiler and the code page decide about.
std::string literalMark(std::string_view prefix, std::string_view body) {
  const bool ascii = std::all_of(body.begin(), body.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  const bool encoded = prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L" ||
                       prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR";
  return ascii || encoded ? "\"S\"" : "\"N\"";
}

// The source as code only: comments blanked, every string literal replaced by
// "S" or "N" (literalMark) and every character literal by 'c' (prefixes kept),
// line breaks kept so that lines keep their numbers.
std::string codeOnly(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '/' && next == '/') {
      i = std::min(s.find('\n', i), s.size());
      continue;
    }
    if (c == '/' && next == '*') {
      const std::size_t end = s.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
      out.push_back(' ');
      keepLineBreaks(out, s.substr(i, stop - i));
      i = stop;
      continue;
    }
    const std::string_view word = trailingWord(out);
    if (c == '"' &&
        (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
      const std::size_t open = std::min(s.find('(', i + 1), s.size());
      const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
      const std::size_t end = s.find(close, open);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end + close.size();
      out += literalMark(word, s.substr(i, stop - i));
      keepLineBreaks(out, s.substr(i, stop - i));
      i = stop;
      continue;
    }
    // A quote after a number is a digit separator (1'000), not a literal.
    const bool separator = c == '\'' && !word.empty() && word[0] >= '0' && word[0] <= '9';
    if (c == '"' || (c == '\'' && !separator)) {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2u : 1u;
      out += c == '"' ? literalMark(word, s.substr(i, j - i)) : "'c'";
      i = j < s.size() && s[j] == c ? j + 1 : j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// The lines (from 1) that carry the exception marker with a reason after it.
std::vector<bool> markedLines(std::string_view source) {
  std::vector<bool> marked{false};
  std::size_t from = 0;
  while (from <= source.size()) {
    const std::size_t end = std::min(source.find('\n', from), source.size());
    const std::string_view line = source.substr(from, end - from);
    const std::size_t at = line.find(kMarker);
    marked.push_back(at != std::string_view::npos &&
                     line.find_first_not_of(" \t\r", at + kMarker.size()) !=
                         std::string_view::npos);
    from = end + 1;
  }
  return marked;
}

// From an opening bracket in `code`, the text inside it up to its match.
std::string_view bracketed(std::string_view code, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) return code.substr(open + 1, i - open - 1);
    }
  }
  return code.substr(open + 1);
}

std::string collapsed(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Nothing, or only string literals in a known encoding, adjacent ones joined.
bool emptyOrLiteral(std::string_view args) {
  static const std::regex literal(R"(\s*((u8|u|U|L)?R?"S"\s*)*)");
  return std::regex_match(args.begin(), args.end(), literal);
}

// Whether the text in the brackets after `fs::path name` declares parameters
// (a function) rather than giving the path its value: its first part is a type
// and a name, "const std::string& rel".
bool declaresParameters(std::string_view args) {
  static const std::regex parameter(
      R"(\s*((const|volatile)\s+)*[A-Za-z_][\w:]*(<[^;]*>)?[\s&*]+[A-Za-z_]\w*\s*(=[^,]*)?)");
  int depth = 0;
  std::size_t end = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == '(' || args[i] == '<' || args[i] == '{') ++depth;
    if (args[i] == ')' || args[i] == '>' || args[i] == '}') --depth;
    if (args[i] == ',' && depth == 0) {
      end = i;
      break;
    }
  }
  const std::string_view first = args.substr(0, end);
  return std::regex_match(first.begin(), first.end(), parameter);
}

// Whether `fs::path (*name)(...)` declares a pointer to a function that
// answers a path.
bool pointerDeclarator(std::string_view code, std::size_t open, std::string_view args) {
  static const std::regex declarator(R"(\s*[*&]\s*[A-Za-z_]\w*\s*)");
  const std::size_t after = code.find_first_not_of(" \t\r\n", open + args.size() + 2);
  return std::regex_match(args.begin(), args.end(), declarator) &&
         after != std::string_view::npos && code[after] == '(';
}

int lineAt(std::string_view code, std::size_t pos) {
  return 1 +
         static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(pos), '\n'));
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::vector<PathTextBreach> findRawPathText(std::string_view source, PathTextRules rules) {
  const std::string code = codeOnly(source);
  const std::vector<bool> marked = markedLines(source);
  std::vector<PathTextBreach> found;
  auto report = [&](std::size_t pos, std::string what) {
    const int line = lineAt(code, pos);
    if (static_cast<std::size_t>(line) < marked.size() && marked[static_cast<std::size_t>(line)])
      return;
    found.push_back({line, std::move(what)});
  };

  static const std::regex toText(R"((\.|->)\s*(generic_)?string\s*\(\s*\))");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), toText);
       it != std::sregex_iterator(); ++it) {
    const bool generic = (*it)[2].matched;
    report(static_cast<std::size_t>(it->position()),
           generic ? "texto de caminho sem core::pathToGenericUtf8: .generic_string()"
                   : "texto de caminho sem core::pathToUtf8: .string()");
  }
  if (!rules.constructors) return found;

  // fs::path(x), fs::path{x}, and the declarations fs::path p(x), fs::path p{x}.
  static const std::regex made(
      R"(\b((std\s*::\s*)?(filesystem|fs)\s*::\s*path)(\s+[A-Za-z_]\w*)?\s*([({]))");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), made); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    const std::size_t open = static_cast<std::size_t>(m.position(5));
    const std::string_view args = bracketed(code, open);
    if (emptyOrLiteral(args)) continue;
    const bool declaration = m[4].matched;
    if (declaration && m[5] == "(" && declaresParameters(args)) continue;
    if (!declaration && m[5] == "(" && pointerDeclarator(code, open, args)) continue;
    std::string shown = collapsed(std::string_view(code).substr(
        static_cast<std::size_t>(m.position()), open - static_cast<std::size_t>(m.position()) + 1));
    shown += collapsed(args).substr(0, 60);
    shown += m[5] == "(" ? ")" : "}";
    report(static_cast<std::size_t>(m.position()),
           "caminho feito de texto sem core::pathFromUtf8: " + shown);
  }
  std::stable_sort(
      found.begin(), found.end(),
      [](const PathTextBreach& a, const PathTextBreach& b) { return a.line < b.line; });
  return found;
}

std::vector<std::string> checkPathText(const fs::path& root) {
  std::vector<fs::path> files;
  for (const char* top : {"src", "tools", "tests/support", "tests/unit", "tests/integration"}) {
    const fs::path folder = root / core::pathFromUtf8(top);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".inc"))
        files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> errors;
  for (const auto& file : files) {
    const fs::path rel = file.lexically_relative(root);
    if (rel == fs::path("src") / "core" / "path_text.cpp") continue;  // the crossing itself
    PathTextRules rules;
    rules.constructors = std::find(rel.begin(), rel.end(), fs::path("windows")) == rel.end();
    for (const auto& b : findRawPathText(readText(file), rules)) {
      errors.push_back(core::pathToGenericUtf8(rel) + ":" + std::to_string(b.line) + ": " + b.what);
    }
  }
  return errors;
}

}  // namespace corvane::layering
