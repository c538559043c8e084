// corvane-devpanel: the reference panel and update host that development, the
// demo and the integration tests run the launcher against.
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  const bool help = argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
  std::fputs(
      "usage: corvane-devpanel [options]\n"
      "Reference panel and update host for the Corvane launcher (loopback only).\n"
      "No services are available in this build yet.\n",
      help ? stdout : stderr);
  return help ? 0 : 2;
}
