/*
 * Recognizes the quick-bar switch by exact match or prefix and parses the parent PID with
 * std::from_chars, turning any malformed number into 0.
 */
#include "launcher/quickbar/quickbar_args.h"

#include <charconv>
#include <string_view>

namespace corvane::quickbar {
namespace {

constexpr std::string_view kQuickBar = "--quickbar";
constexpr std::string_view kQuickBarWithValue = "--quickbar=";
constexpr std::string_view kParentPID = "--parent-pid=";

// A whole decimal number with an optional sign; 0 for anything else.
std::int64_t parsePID(std::string_view s) {
  // One leading '+' is dropped because from_chars accepts '-' but not '+'; a bare '+' or '++5'
  // gives 0. Examples: '+42' gives 42 and '-7' gives -7. '12x' gives 0 because the parse stops
  // before the end.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.starts_with('+')) return 0;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

QuickBarArgs parseQuickBarArgs(std::span<const std::string> args) {
  QuickBarArgs out;
  for (const std::string& arg : args) {
    const std::string_view a = arg;
    if (a == kQuickBar || a.starts_with(kQuickBarWithValue)) {
      out.quickBar = true;
    } else if (a.starts_with(kParentPID)) {
      out.parentPID = parsePID(a.substr(kParentPID.size()));
    }
  }
  return out;
}

}  // namespace corvane::quickbar
