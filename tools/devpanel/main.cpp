// corvane-devpanel: the reference panel that development, the demo and the tests
// run the launcher against (loopback only).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "devpanel.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

int usage(int code) {
  std::fputs(
      "usage: corvane-devpanel [--port N] [--plain] [--fixture FILE] [--client-key-file FILE]\n"
      "                        [--ca-file FILE] [--auth-failure-padding BYTES]\n"
      "                        [--game-token MODE]\n"
      "Reference panel for the Corvane launcher on 127.0.0.1. Serves HTTPS with a\n"
      "certificate made at start (the CA is sent in the chain), unless --plain.\n"
      "The client key comes from --client-key-file or CORVANE_DEVPANEL_CLIENT_KEY\n"
      "(never from the command line, where other users could read it).\n"
      "Prints the address, the SPKI SHA-256 of the leaf and the CA, and where the CA\n"
      "certificate was written; runs until interrupted.\n"
      "--game-token spoils the answers of /api/launcher/game-token on purpose:\n"
      "  none             a valid grant (the default)\n"
      "  expired          a grant that expired a minute ago\n"
      "  wrong-challenge  a grant signed over another challenge\n"
      "  refuse           success false: automatic login unavailable\n"
      "  html-500         status 500 with an HTML page\n",
      code == 0 ? stdout : stderr);
  return code;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::devpanel::Options opt;
  std::string caFile;
  auto gameToken = corvane::devpanel::GameTokenMisbehaviour::None;
  std::string gameTokenMode = "none";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a);
      return argv[++i];
    };
    try {
      if (a == "--help" || a == "-h") return usage(0);
      if (a == "--port") {
        opt.port = std::stoi(value());
      } else if (a == "--plain") {
        opt.plain = true;
      } else if (a == "--fixture") {
        std::string text;
        const std::string path = value();
        if (!readFile(path, text)) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
        opt.fixture = nlohmann::json::parse(text);
      } else if (a == "--client-key-file") {
        std::string text;
        const std::string path = value();
        if (!readFile(path, text)) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
          text.pop_back();
        opt.clientKey = text;
      } else if (a == "--ca-file") {
        caFile = value();
      } else if (a == "--auth-failure-padding") {
        opt.unauthorizedPadding = static_cast<std::size_t>(std::stoul(value()));
      } else if (a == "--game-token") {
        gameTokenMode = value();
        const auto m = corvane::devpanel::parseGameTokenMisbehaviour(gameTokenMode);
        if (!m) {
          std::fprintf(stderr, "unknown --game-token mode %s\n", gameTokenMode.c_str());
          return usage(2);
        }
        gameToken = *m;
      } else {
        return usage(2);
      }
    } catch (const std::exception&) {
      return usage(2);
    }
  }
  if (opt.clientKey.empty()) {
    if (const char* k = std::getenv("CORVANE_DEVPANEL_CLIENT_KEY")) opt.clientKey = k;
  }

  corvane::devpanel::DevPanel panel(opt);
  panel.setGameTokenMisbehaviour(gameToken);
  if (auto st = panel.start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  const auto& certs = panel.certificates();
  if (!caFile.empty()) {
    std::ofstream(caFile, std::ios::binary | std::ios::trunc) << certs.caPem;
  }
  std::printf("devpanel listening on %s\n", panel.baseURL().c_str());
  if (!opt.plain) {
    std::printf("leaf-spki-sha256 %s\nca-spki-sha256 %s\n", certs.leafSpkiSha256.c_str(),
                certs.caSpkiSha256.c_str());
    if (!caFile.empty()) std::printf("ca-file %s\n", caFile.c_str());
  }
  std::printf("client key %s\n",
              opt.clientKey.empty() ? "not set: every signed request is refused" : "set");
  if (gameToken != corvane::devpanel::GameTokenMisbehaviour::None) {
    std::printf("game-token answers spoilt on purpose: %s\n", gameTokenMode.c_str());
  }
  std::fflush(stdout);

  std::signal(SIGINT, [](int) { stopRequested = 1; });
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  panel.stop();
  return 0;
}
