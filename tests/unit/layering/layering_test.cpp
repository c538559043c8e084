/*
 * Tests checkLayering, which reads the module table in src/README.md, each module's CMakeLists.txt
 * and the include lines of its sources, and returns one message per breach. writeTree builds a
 * three-level tree that passes. Each case then breaks one rule in a fresh copy and expects exactly
 * that breach's message.
 */
#include "layering.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"

namespace corvane::layering {
namespace {

namespace fs = std::filesystem;

// A small tree with three layers: core, net (on core, with libcurl) and the app
// files (on net).
void writeTree(const fs::path& root) {
  // The table's rows give each module's level, folder or file patterns, library and links. The app
  // row is matched by file patterns at the top of src, so app.h, app.cpp and main.cpp belong to
  // it.
  testing::writeText(root / "src" / "README.md", R"(# Modules
| Level | Module | Library | What it holds | Links |
|---|---|---|---|---|
| 1 | `core/` | `corvane_core` | errors | fmt |
| 2 | `net/` | `corvane_net` | requests | core, libcurl |
| 3 | `app.*`, `main.cpp` | `corvane_app` | the application | net |
)");
  testing::writeText(root / "src" / "core" / "CMakeLists.txt",
                     "corvane_module(core SOURCES error.cpp DEPS fmt::fmt)\n");
  testing::writeText(root / "src" / "core" / "error.h", "#pragma once\n#include <string>\n");
  testing::writeText(root / "src" / "core" / "error.cpp",
                     "#include \"core/error.h\"\n#include <fmt/format.h>\n");
  // DEPS and PRIVATE_DEPS together must match the table's links: corvane_core for core and
  // CURL::libcurl for libcurl.
  testing::writeText(root / "src" / "net" / "CMakeLists.txt",
                     "corvane_module(net\n  SOURCES http.cpp\n  DEPS corvane_core\n  PRIVATE_DEPS "
                     "CURL::libcurl)\n");
  testing::writeText(root / "src" / "net" / "http.h", "#pragma once\n#include \"core/error.h\"\n");
  testing::writeText(root / "src" / "net" / "http.cpp",
                     "#include \"net/http.h\"\n#include <curl/curl.h>\n");
  // The clean tree must yield no message, so system headers under a linux subfolder of a module
  // are accepted.
  testing::writeText(root / "src" / "net" / "linux" / "socket.cpp",
                     "#include <sys/socket.h>\n#include <unistd.h>\n");
  testing::writeText(root / "src" / "CMakeLists.txt",
                     "corvane_module(app SOURCES app.cpp DEPS corvane_net)\n");
  testing::writeText(root / "src" / "app.h", "#pragma once\n#include \"net/http.h\"\n");
  // app lists only net, yet including core/error.h passes, so a module may include what its links
  // reach through other modules.
  testing::writeText(root / "src" / "app.cpp",
                     "#include \"app.h\"\n#include \"core/error.h\"  // through net\n");
  testing::writeText(root / "src" / "main.cpp", "#include \"app.h\"\n");
}

void append(const fs::path& file, const std::string& text) {
  testing::writeText(file, testing::readText(file) + text);
}

TEST(Layering, ATreeThatKeepsItsLayersPassesAndEachBreachIsNamed) {
  {
    testing::TempDir root;
    writeTree(root.path());
    EXPECT_EQ(checkLayering(root.path()), std::vector<std::string>{});
  }
  // Each case builds its own tree, so breaches never add up and one message is expected every
  // time.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> breach;
    std::string expected;
  };
  const Case cases[] = {
      {"a lower module includes a higher one",
       [](const fs::path& r) {
         append(r / "src" / "core" / "error.cpp", "#include \"net/http.h\"\n");
       },
       "src/core/error.cpp:3: core inclui net/http.h de net, que não liga"},
      {"an outside library the module does not list",
       [](const fs::path& r) { append(r / "src" / "app.cpp", "#include <curl/curl.h>\n"); },
       "src/app.cpp:3: app usa libcurl (curl/curl.h), que a tabela não lhe dá"},
      {"an operating-system header outside its folders",
       [](const fs::path& r) { append(r / "src" / "net" / "http.cpp", "#include <unistd.h>\n"); },
       "src/net/http.cpp:3: cabeçalho do sistema fora de platform/ e shell/: unistd.h"},
      {"a file that belongs to no module",
       [](const fs::path& r) { testing::writeText(r / "src" / "stray" / "x.cpp", "int x;\n"); },
       "src/stray/x.cpp: não pertence a nenhum módulo da tabela"},
      {"CMake links a module the table does not give",
       [](const fs::path& r) {
         testing::writeText(r / "src" / "core" / "CMakeLists.txt",
                            "corvane_module(core SOURCES e.cpp DEPS corvane_net)\n");
       },
       "src/core/CMakeLists.txt: core: as ligações do CMake diferem das da tabela"},
      {"a level that does not follow the links",
       [](const fs::path& r) {
         const fs::path readme = r / "src" / "README.md";
         std::string t = testing::readText(readme);
         // Replaces the five characters "| 3 |" in app's row. app links net at level 2, and the
         // message asks for 3, one above its link.
         t.replace(t.find("| 3 | `app.*`"), 5, "| 2 |");
         testing::writeText(readme, t);
       },
       "src/README.md: app: nível 2, deveria ser 3"},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    writeTree(root.path());
    c.breach(root.path());
    EXPECT_EQ(checkLayering(root.path()), std::vector<std::string>{c.expected}) << c.what;
  }
}

}  // namespace
}  // namespace corvane::layering
