/*
 * Checks the source tree under src/ against the module table in src/README.md and collects every
 * disagreement as one text line. readTable turns each table row into a Module keyed by name, and
 * the three checks then read that map. checkLevels tests the levels, checkLinks compares each
 * corvane_module call in a CMakeLists.txt with its row, and checkIncludes tests each source file's
 * includes against its owner's transitive links and allowed outside libraries. Every step appends
 * to the same errors vector, and the table must be read before any check runs.
 */
#include "layering.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "core/path_text.h"

namespace corvane::layering {
namespace fs = std::filesystem;

namespace {

// One table row: level comes from the first cell and stays 0 when unreadable, places from the
// backticked Module cell, and Links entries are split by kOutside into modules and outside.
struct Module {
  std::string name;  // library name without "corvane_"
  int level = 0;
  std::vector<std::string> places;  // "launcher/account/" or "launcher/app.*"
  std::set<std::string> modules;    // linked modules
  std::set<std::string> outside;    // outside libraries
};

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strips spaces and tabs at the front, and also carriage returns at the end so CRLF lines trim
// cleanly; an all-blank string gives "".
std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t");
  const auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Each piece is trimmed; getline yields no empty piece after a trailing separator, so "a, b,"
// gives {"a", "b"} and "" gives nothing.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(trim(part));
  return out;
}

// Returns the text between each pair of backticks, in order; an empty pair `` yields nothing.
std::vector<std::string> backticked(const std::string& cell) {
  std::vector<std::string> out;
  static const std::regex tick("`([^`]+)`");
  for (auto it = std::sregex_iterator(cell.begin(), cell.end(), tick); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Any Links name found here is an outside library; every other name is taken as a module.
const std::set<std::string> kOutside = {"fmt",    "nlohmann-json", "libcurl", "OpenSSL",
                                        "libzip", "cpp-httplib",   "GTK",     "WebKitGTK",
                                        "X11",    "iconv",         "Threads"};

// The table's rows, keyed by module name; errors for rows it cannot read.
std::map<std::string, Module> readTable(const fs::path& readme, std::vector<std::string>& errors) {
  std::map<std::string, Module> modules;
  std::istringstream in(readText(readme));
  for (std::string line; std::getline(in, line);) {
    // Keeps only body rows: the header row, the separator row and non-table lines are skipped.
    if (!line.starts_with("| ") || line.starts_with("| Level") || line.starts_with("|---"))
      continue;
    // Dropping the leading pipe makes cells[0] the Level cell; the trailing pipe adds no piece, so
    // a full row gives exactly five cells.
    auto cells = split(line.substr(1), '|');
    if (cells.size() < 5) continue;
    Module m;
    const auto libs = backticked(cells[2]);
    // Rows whose Library cell does not start with corvane_ are skipped; substr(8) removes that
    // prefix, so `corvane_core` becomes "core".
    if (libs.empty() || !libs[0].starts_with("corvane_")) continue;
    m.name = libs[0].substr(8);
    try {
      // stoi also accepts leading digits ("2a" gives 2); on failure the level stays 0 and the row
      // is still kept.
      m.level = std::stoi(cells[0]);
    } catch (const std::exception&) {
      errors.push_back("src/README.md: " + m.name + ": nível ilegível: " + cells[0]);
    }
    m.places = backticked(cells[1]);
    for (const auto& link : split(cells[4], ',')) {
      if (link.empty()) continue;
      (kOutside.contains(link) ? m.outside : m.modules).insert(link);
    }
    // A second row with the same name replaces the first.
    modules[m.name] = m;
  }
  // Runs after all rows are read, so a link to a row further down the table is accepted.
  for (const auto& [name, m] : modules) {
    for (const auto& l : m.modules) {
      if (!modules.contains(l))
        errors.push_back("src/README.md: " + name + ": liga um módulo que a tabela não tem: " + l);
    }
  }
  return modules;
}

// Three place forms: a folder ending in "/" holds anything below it; "launcher/app.*" uses the
// stem "launcher/app." and holds "launcher/app.cpp" but not "launcher/app.d/x.h"; any other place
// must equal the path.
bool placeHolds(const std::string& place, const std::string& rel) {
  if (place.ends_with('/')) return rel.starts_with(place);
  if (place.ends_with(".*")) {
    const std::string stem = place.substr(0, place.size() - 1);  // "launcher/app."
    return rel.starts_with(stem) && rel.find('/', stem.size()) == std::string::npos;
  }
  return rel == place;
}

// The module whose place holds a path under src/ (the most specific place wins).
const Module* owner(const std::map<std::string, Module>& modules, const std::string& rel) {
  // The longest matching place wins: for "launcher/account/a.cpp", "launcher/account/" beats
  // "launcher/". Equal lengths keep the first module in name order because the test is strictly
  // greater.
  const Module* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& [name, m] : modules) {
    for (const auto& place : m.places) {
      if (placeHolds(place, rel) && place.size() > bestLength) {
        best = &m;
        bestLength = place.size();
      }
    }
  }
  return best;
}

// Collects every module reachable through links. The start is not included unless a cycle leads
// back to it, and seen makes cycles end. A name without a row is added but not expanded.
std::set<std::string> closure(const std::map<std::string, Module>& modules,
                              const std::string& name) {
  std::set<std::string> seen;
  std::function<void(const std::string&)> visit = [&](const std::string& n) {
    const auto it = modules.find(n);
    if (it == modules.end()) return;
    for (const auto& l : it->second.modules) {
      if (seen.insert(l).second) visit(l);
    }
  };
  visit(name);
  return seen;
}

// The outside library an angle-bracket header belongs to; "os" for the
// operating system's own headers; none for the standard library and the
// libraries every module may use.
std::optional<std::string> outsideOf(const std::string& header) {
  // The first matching prefix in list order wins; "glib" is a bare prefix, so it covers glib.h and
  // glib-object.h alike.
  static const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"curl/", "libcurl"},    {"openssl/", "OpenSSL"}, {"zip.h", "libzip"},
      {"zipconf.h", "libzip"}, {"gtk/", "GTK"},         {"gdk/", "GTK"},
      {"glib", "GTK"},         {"gio/", "GTK"},         {"webkit2/", "GTK"},
      {"jsc/", "GTK"},         {"X11/", "X11"},         {"gtest/", "tests"},
      {"gmock/", "tests"},     {"benchmark/", "tests"}, {"httplib.h", "cpp-httplib"},
      {"sys/", "os"},          {"netinet/", "os"},      {"arpa/", "os"},
      {"linux/", "os"},        {"unistd.h", "os"},      {"fcntl.h", "os"},
      {"poll.h", "os"},        {"signal.h", "os"},      {"dirent.h", "os"},
      {"pwd.h", "os"},         {"grp.h", "os"},         {"dlfcn.h", "os"},
      {"spawn.h", "os"},       {"termios.h", "os"},     {"iconv.h", "os"},
      {"pthread.h", "os"},     {"windows.h", "os"},     {"winsock2.h", "os"},
      {"shlobj.h", "os"},
  };
  for (const auto& [prefix, lib] : prefixes) {
    if (header.starts_with(prefix)) return lib;
  }
  // Standard headers and any header not listed are never checked.
  return std::nullopt;
}

// Folders where the operating system may be spoken to directly.
bool osPlace(const std::string& rel) {
  // Accepts top-level platform/ or shell/, or a linux/ or windows/ folder below the top level,
  // since those need a slash before them.
  return rel.starts_with("platform/") || rel.starts_with("shell/") ||
         rel.find("/linux/") != std::string::npos || rel.find("/windows/") != std::string::npos;
}

void checkIncludes(const fs::path& src, const std::map<std::string, Module>& modules,
                   std::vector<std::string>& errors) {
  // Group 1 is the opening quote or bracket, group 2 the header. It matches only at the line
  // start, so "// #include" is ignored, but includes in block comments or disabled #if branches
  // still count.
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".inc" || ext == ".hpp"))
      files.push_back(e.path());
  }
  // Directory order is unspecified, so sorting keeps the error order the same from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // Generic slashes make the path comparable with the table's places.
    const std::string rel = core::pathToGenericUtf8(file.lexically_relative(src));
    const Module* self = owner(modules, rel);
    const std::string where = "src/" + rel;
    if (self == nullptr) {
      errors.push_back(where + ": não pertence a nenhum módulo da tabela");
      continue;
    }
    const auto reachable = closure(modules, self->name);
    std::istringstream in(readText(file));
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNo;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string header = m[2];
      const std::string at = where + ":" + std::to_string(lineNo) + ": ";
      if (m[1] == "\"") {
        // A quoted header without a slash sits beside the file and is not checked.
        if (header.find('/') == std::string::npos) continue;  // beside the file itself
        // A quoted header with a slash is read as a path under src/, such as "core/path_text.h",
        // and given its owner by the same places.
        const Module* target = owner(modules, header);
        if (target == nullptr) {
          errors.push_back(at + "inclui um arquivo fora dos módulos: " + header);
        } else if (target != self && !reachable.contains(target->name)) {
          errors.push_back(at + self->name + " inclui " + header + " de " + target->name +
                           ", que não liga");
        }
        continue;
      }
      const auto lib = outsideOf(header);
      if (!lib) continue;
      if (*lib == "os") {
        if (!osPlace(rel))
          errors.push_back(at + "cabeçalho do sistema fora de platform/ e shell/: " + header);
      } else if (*lib == "tests") {
        errors.push_back(at + "biblioteca de testes no código do launcher: " + header);
      } else if (!self->outside.contains(*lib) &&
                 !(*lib == "GTK" && self->outside.contains("WebKitGTK"))) {
        errors.push_back(at + self->name + " usa " + *lib + " (" + header +
                         "), que a tabela não lhe dá");
      }
    }
  }
}

// corvane_module(NAME ... DEPS ... PRIVATE_DEPS ...) of every CMakeLists.txt.
void checkLinks(const fs::path& src, const std::map<std::string, Module>& modules,
                std::vector<std::string>& errors) {
  // Group 1 is the module name; group 2 runs up to the first closing parenthesis.
  static const std::regex call(R"(corvane_module\(\s*(\w+)([^)]*)\))");
  // Maps CMake targets to table names. Keywords such as DEPS and any unlisted word are ignored.
  static const std::map<std::string, std::string> targets = {
      {"fmt::fmt", "fmt"},
      {"nlohmann_json::nlohmann_json", "nlohmann-json"},
      {"CURL::libcurl", "libcurl"},
      {"OpenSSL::SSL", "OpenSSL"},
      {"OpenSSL::Crypto", "OpenSSL"},
      {"PkgConfig::LIBZIP", "libzip"},
      {"PkgConfig::HTTPLIB", "cpp-httplib"},
      {"PkgConfig::WEBKIT", "WebKitGTK"},
      {"PkgConfig::GTK", "GTK"},
      {"PkgConfig::X11", "X11"},
      {"Threads::Threads", "Threads"},
  };
  std::set<std::string> built;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file() || e.path().filename() != "CMakeLists.txt") continue;
    const std::string text = readText(e.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call);
         it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      // Records every called name, including ones without a row, for the check at the end.
      built.insert(name);
      const std::string where =
          "src/" + core::pathToGenericUtf8(e.path().lexically_relative(src)) + ": " + name + ": ";
      const auto row = modules.find(name);
      if (row == modules.end()) {
        errors.push_back(where + "módulo sem linha na tabela de src/README.md");
        continue;
      }
      std::set<std::string> linked, outside;
      std::istringstream words((*it)[2].str());
      for (std::string w; words >> w;) {
        // DEPS and PRIVATE_DEPS both land here. Sets must be equal, so an extra link fails as much
        // as a missing one.
        if (w.starts_with("corvane_")) linked.insert(w.substr(8));
        if (const auto t = targets.find(w); t != targets.end()) outside.insert(t->second);
      }
      if (linked != row->second.modules)
        errors.push_back(where + "as ligações do CMake diferem das da tabela");
      // Only checked one way: the table may grant a library that CMake does not link.
      for (const auto& o : outside) {
        if (!row->second.outside.contains(o))
          errors.push_back(where + "liga " + o + ", que a tabela não lhe dá");
      }
    }
  }
  for (const auto& [name, m] : modules) {
    if (!built.contains(name))
      errors.push_back("src/README.md: " + name + ": nenhum corvane_module com esse nome");
  }
}

// A level is one more than the highest level among the modules it links.
void checkLevels(const std::map<std::string, Module>& modules, std::vector<std::string>& errors) {
  // Uses the declared levels of linked modules. A module linking core (level 1) and launcher_panel
  // (level 3) must be level 4; one with no links must be 1. Unknown links are ignored.
  for (const auto& [name, m] : modules) {
    int want = 1;
    for (const auto& l : m.modules) {
      if (const auto it = modules.find(l); it != modules.end())
        want = std::max(want, it->second.level + 1);
    }
    if (m.level != want) {
      errors.push_back("src/README.md: " + name + ": nível " + std::to_string(m.level) +
                       ", deveria ser " + std::to_string(want));
    }
  }
}

}  // namespace

std::vector<std::string> checkLayering(const fs::path& root) {
  std::vector<std::string> errors;
  const fs::path src = root / "src";
  // A missing README, or an empty table, returns a single message; errors readTable already added
  // are dropped.
  if (!fs::is_regular_file(src / "README.md")) return {"src/README.md: não encontrado"};
  const auto modules = readTable(src / "README.md", errors);
  if (modules.empty()) return {"src/README.md: tabela de módulos vazia"};
  // Levels are checked first, then CMake links, then includes, so messages come out grouped in
  // that order.
  checkLevels(modules, errors);
  checkLinks(src, modules, errors);
  checkIncludes(src, modules, errors);
  return errors;
}

}  // namespace corvane::layering
