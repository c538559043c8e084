/*
 * Reads the fake client's key=value settings file into a Config and finds the role named on the
 * command line. readConfig trims each line, splits it at the first '=', and turns sizes and
 * numbers into values through parseSize and parseNumber. A value it cannot parse is named on
 * standard error. A later line for the same key overrides an earlier one.
 */
#include "config.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace fakeclient {
namespace {

// Strips spaces, tabs and the CR of CRLF files from both ends; an all-blank line becomes empty.
// The result is a view into the caller's string, so it lives only as long as that string does.
std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

template <class T>
std::optional<T> parseNumber(std::string_view s) {
  T value{};
  // The whole text must be consumed: "12ms" fails because parsing stops at 'm', and a leading
  // space or '+' fails too.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// "WxH", both positive.
std::optional<Size> parseSize(std::string_view s) {
  // Splits at the first 'x': "640x480" gives 640 and 480, "0x480" is refused, and "640X480" has no
  // 'x' and is refused.
  const auto x = s.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parseNumber<unsigned>(s.substr(0, x));
  const auto h = parseNumber<unsigned>(s.substr(x + 1));
  if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
  return Size{*w, *h};
}

}  // namespace

Config readConfig(const std::filesystem::path& file) {
  Config c;
  // A missing file leaves the stream failed, so the loop never runs and every default stands.
  std::ifstream in(file);
  for (std::string raw; std::getline(in, raw);) {
    const std::string_view line = trim(raw);
    const auto eq = line.find('=');
    // Blank lines, '#' and ';' comments and lines without '=' are skipped without a complaint.
    if (line.empty() || line.front() == '#' || line.front() == ';' || eq == std::string_view::npos)
      continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    const auto complain = [&] {
      std::fprintf(stderr, "corvane-fakeclient: ignoring %.*s=%.*s\n", static_cast<int>(key.size()),
                   key.data(), static_cast<int>(value.size()), value.data());
    };
    if (key == "main_size") {
      if (const auto s = parseSize(value))
        c.main = *s;
      else
        complain();
    } else if (key == "hidden_window") {
      // A bad value clears a window set by an earlier line, whereas a bad main_size keeps the size
      // already held.
      c.hidden = parseSize(value);
      if (!c.hidden) complain();
    } else if (key == "extra_window") {
      c.extra = parseSize(value);
      if (!c.extra) complain();
    } else if (key == "child") {
      // Only exactly "1" turns the setting on; any other value turns it off without a complaint.
      c.child = value == "1";
    } else if (key == "exit_after_ms") {
      c.exitAfterMs = parseNumber<long>(value);
      if (!c.exitAfterMs) complain();
    } else if (key == "wm_name_only") {
      c.wmNameOnly = value == "1";
    } else {
      complain();
    }
  }
  return c;
}

std::string roleOf(const std::vector<std::string>& args) {
  for (const std::string_view a : args) {
    // The first "role:" argument wins, and a bare "role:" gives an empty role.
    if (a.starts_with("role:")) return std::string(a.substr(5));
  }
  return "(jogo)";
}

}  // namespace fakeclient
