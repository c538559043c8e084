#pragma once
// The layering check of src/: the module table of src/README.md is the rule, and
// every #include, every module's CMake links and the table's own levels must
// agree with it.
//
// The table's columns are | Level | Module | Library | What it holds | Links |.
// "Module" names where the module's files are: folders ending with "/"
// (`launcher/account/`) or files (`launcher/app.*`, "*" for any extension).
// "Links" names the modules it links, by library name without "corvane_"
// (core, launcher_panel), and the outside libraries it uses (fmt,
// nlohmann-json, libcurl, OpenSSL, libzip, GTK, WebKitGTK, X11, iconv, Threads).

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::layering {

// Every breach found under `root` (a folder holding src/), one line each: the
// file (relative to root, or "src/README.md" for the table) and what is wrong.
// Empty when the tree keeps its layers.
std::vector<std::string> checkLayering(const std::filesystem::path& root);

}  // namespace corvane::layering
