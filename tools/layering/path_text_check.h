#pragma once
// The check that text and paths cross only through core/path_text.h. On
// Windows std::filesystem::path made from a std::string reads the bytes in the
// narrow code page and path::string() answers in it, so UTF-8 names (a folder
// "Jogos Ação") come out garbled. The forms it refuses:
// - `.string()` and `.generic_string()` (on a path: the only such members the
//   standard library has), where core::pathToUtf8 or core::pathToGenericUtf8
//   belong;
// - a path constructed from anything but a string literal that is ASCII or
//   whose prefix names its encoding (u8"Ação"), the same in every code page:
//   `fs::path(name)`, `std::filesystem::path{name}`, `fs::path p(name)`,
//   `fs::path p{name}`, `fs::path("Ação")`, where core::pathFromUtf8 belongs.
//   Copying a path is written `fs::path p = other;`.
// What a text scan cannot see (a std::string given where a path is taken, a
// string on the right of `/`) is left to the compiler and to review.
//
// core/path_text.cpp, the crossing itself, is not checked; in the windows/
// folders a path made from wide text is the native form, so only the first
// rule applies there. A line may carry "path-text-ok: <why>" in a comment for
// a justified exception.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::layering {

// What one rule found: the line (from 1) and the offending text.
struct PathTextBreach {
  int line = 0;
  std::string what;
  bool operator==(const PathTextBreach&) const = default;
};

struct PathTextRules {
  bool constructors = true;  // the second rule (off in windows/ folders)
};

// The breaches in one C++ source text. Comments and string literals are not
// code: what they hold is never a breach.
std::vector<PathTextBreach> findRawPathText(std::string_view source, PathTextRules rules = {});

// Every breach in the C++ files under root's src/, tools/ and tests/ (support,
// unit, integration), one line each: "<file relative to root>:<line>: ...".
std::vector<std::string> checkPathText(const std::filesystem::path& root);

}  // namespace corvane::layering
