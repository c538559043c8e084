// corvane-devpanel: the reference panel that development, the demo and the tests
// run the launcher against (loopback only).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "devpanel.h"

namespace {

// Set by the SIGINT and SIGTERM handlers and by the control thread at the end of standard input;
// main checks it every 100 ms and stops the panel once it is nonzero.
volatile std::sig_atomic_t stopRequested = 0;

// Help goes to standard output for --help (code 0) and to standard error otherwise; returning the
// code lets main write `return usage(2)` for a bad command line.
int usage(int code) {
  std::fputs(
      "usage: corvane-devpanel [--port N] [--plain] [--fixture FILE] [--client-key-file FILE]\n"
      "                        [--ca-file FILE] [--auth-failure-padding BYTES]\n"
      "                        [--game-token MODE] [--launcher-file FILE]\n"
      "                        [--launcher-version V] [--no-launcher-hash]\n"
      "                        [--corrupt-downloads N] [--short-download BYTES]\n"
      "                        [--config-status N] [--pad-answer PATH BYTES]\n"
      "                        [--control-stdin]\n"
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
      "  html-500         status 500 with an HTML page\n"
      "--launcher-file serves FILE as the launcher build at /downloads/corvane-launcher\n"
      "and publishes its address, SHA-256 and version in the configuration and the\n"
      "public configuration. The others spoil things on purpose:\n"
      "  --launcher-version V     publish V instead of the fixture's launcher_version\n"
      "  --no-launcher-hash       leave launcher_sha256 out of both configurations\n"
      "  --corrupt-downloads N    the first N downloads serve the build with its last\n"
      "                           byte flipped (the published hash stays the real one)\n"
      "  --short-download BYTES   downloads serve only the first BYTES bytes\n"
      "  --config-status N        the signed configuration answers N instead: 401 or\n"
      "                           503 with the panel's refusal, others an HTML page\n"
      "  --pad-answer PATH BYTES  JSON answers of PATH grow to BYTES bytes (a\n"
      "                           \"padding\" member), made as they are sent\n"
      "  --control-stdin          read switches from standard input, one a line:\n"
      "                           login-html on|off, config-status N, delay PATH MS,\n"
      "                           pad PATH BYTES (0 ends the padding),\n"
      "                           fixture-part NAME JSON (NAME's part of the fixture\n"
      "                           becomes JSON, the rest of the line); the end of the\n"
      "                           input stops the panel\n",
      code == 0 ? stdout : stderr);
  return code;
}

// Reads the whole file as bytes (binary mode, no newline translation); false only when it cannot
// be opened, and then out is left as it was.
bool readFile(const std::string& name, std::string& out) {
  std::ifstream in(corvane::core::pathFromUtf8(name), std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// One line of --control-stdin: "login-html on|off", "config-status N",
// "delay PATH MS", "pad PATH BYTES", "fixture-part NAME JSON" (JSON is the rest of the line, so
// it must be written on one line). Answers "ok <line>" or "error <line>".
std::string applyControl(corvane::devpanel::DevPanel& panel, const std::string& line) {
  // The first word picks the command and the rest are read in order from the same stream: "delay
  // /api/x 250" gives path "/api/x" and ms 250.
  std::istringstream in(line);
  std::string command;
  in >> command;
  // Exceptions thrown by the panel's setters become an "error" answer instead of ending the
  // control thread.
  try {
    if (command == "login-html") {
      std::string v;
      in >> v;
      // A missing word or anything but exactly "on" or "off" is refused before the panel is
      // touched.
      if (v != "on" && v != "off") return "error " + line;
      panel.setLoginAnswersHTML(v == "on");
    } else if (command == "config-status") {
      int status = 0;
      // Unlike --config-status, this value gets no range check; only a missing or non-numeric
      // status is refused.
      if (!(in >> status)) return "error " + line;
      panel.setConfigStatus(status);
    } else if (command == "delay") {
      std::string path;
      long long ms = 0;
      if (!(in >> path >> ms) || ms < 0) return "error " + line;
      panel.setResponseDelay(path, std::chrono::milliseconds(ms));
    } else if (command == "pad") {
      std::string path;
      long long bytes = 0;
      // Negative sizes are refused before the cast to size_t.
      if (!(in >> path >> bytes) || bytes < 0) return "error " + line;
      panel.setAnswerPadding(path, static_cast<std::size_t>(bytes));
    } else if (command == "fixture-part") {
      std::string name;
      if (!(in >> name)) return "error " + line;
      std::string json;
      // The rest of the line becomes the JSON, including the space after NAME, which the parser
      // skips: "fixture-part news [1, 2]" gives name "news" and " [1, 2]".
      std::getline(in, json);
      // A malformed part is refused whole; the part served before stays.
      auto value = nlohmann::json::parse(json, nullptr, false);
      if (value.is_discarded()) return "error " + line;
      panel.setFixturePart(name, std::move(value));
    } else {
      return "error " + line;
    }
  } catch (const std::exception&) {
    return "error " + line;
  }
  // The whole line is echoed so a test can match each answer to its command.
  return "ok " + line;
}

}  // namespace

// Flags fill Options and local switches. The panel is built from Options, given the remaining
// switches, and started. The addresses and hashes are then printed, and main waits for a stop.
int main(int argc, char** argv) {
  corvane::devpanel::Options opt;
  std::string caFile;
  auto gameToken = corvane::devpanel::GameTokenMisbehaviour::None;
  std::string gameTokenMode = "none";
  int configStatus = 0;
  bool controlStdin = false;
  bool launcherHash = true;
  int corruptDownloads = 0;
  std::optional<std::size_t> downloadBytes;
  std::vector<std::pair<std::string, std::size_t>> paddings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and advances i; when none is left it throws, which the catch below
    // turns into usage(2), as for "--port" given last.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a);
      return argv[++i];
    };
    // stoi and friends throw on text that is not a number or out of range, and json::parse throws
    // on a malformed fixture; each ends in usage(2).
    try {
      if (a == "--help" || a == "-h") return usage(0);
      if (a == "--port") {
        opt.port = std::stoi(value());
      } else if (a == "--plain") {
        opt.plain = true;
      } else if (a == "--fixture") {
        std::string text;
        const std::string path = value();
        // The comma operator prints first and then returns 1, keeping unreadable files apart from
        // bad syntax (2).
        if (!readFile(path, text)) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
        opt.fixture = nlohmann::json::parse(text);
      } else if (a == "--client-key-file") {
        std::string text;
        const std::string path = value();
        if (!readFile(path, text)) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
        // Trailing newlines, CRs and spaces are stripped so a key file saved with a final line
        // break still matches; leading and inner characters stay.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
          text.pop_back();
        opt.clientKey = text;
      } else if (a == "--ca-file") {
        caFile = value();
      } else if (a == "--auth-failure-padding") {
        opt.unauthorizedPadding = static_cast<std::size_t>(std::stoul(value()));
      } else if (a == "--game-token") {
        gameTokenMode = value();
        // An unknown name gives an empty optional; the text is kept for the report printed after
        // start.
        const auto m = corvane::devpanel::parseGameTokenMisbehaviour(gameTokenMode);
        if (!m) {
          std::fprintf(stderr, "unknown --game-token mode %s\n", gameTokenMode.c_str());
          return usage(2);
        }
        gameToken = *m;
      } else if (a == "--launcher-file") {
        opt.launcherFile = corvane::core::pathFromUtf8(value());
      } else if (a == "--launcher-version") {
        opt.launcherVersion = value();
      } else if (a == "--no-launcher-hash") {
        launcherHash = false;
      } else if (a == "--corrupt-downloads") {
        corruptDownloads = std::stoi(value());
      } else if (a == "--short-download") {
        downloadBytes = static_cast<std::size_t>(std::stoull(value()));
      } else if (a == "--pad-answer") {
        std::string path = value();
        // The path is taken in its own statement because the order in which function arguments are
        // evaluated is unspecified; two value() calls in one argument list could swap path and
        // size.
        paddings.emplace_back(std::move(path), static_cast<std::size_t>(std::stoull(value())));
      } else if (a == "--control-stdin") {
        controlStdin = true;
      } else if (a == "--config-status") {
        configStatus = std::stoi(value());
        // 0 means answer normally; any other value must lie in 100–599, so 503 is accepted and 42
        // is a usage error.
        if (configStatus != 0 && (configStatus < 100 || configStatus > 599)) return usage(2);
      } else {
        return usage(2);
      }
    } catch (const std::exception&) {
      return usage(2);
    }
  }
  // The key file wins; the environment is consulted only when no file gave a non-blank key.
  if (opt.clientKey.empty()) {
    if (const char* k = std::getenv("CORVANE_DEVPANEL_CLIENT_KEY")) opt.clientKey = k;
  }

  // The switches are set after construction and before start, so the first request already sees
  // them.
  corvane::devpanel::DevPanel panel(opt);
  panel.setGameTokenMisbehaviour(gameToken);
  panel.setConfigStatus(configStatus);
  panel.setLauncherHashPublished(launcherHash);
  panel.setCorruptLauncherDownloads(corruptDownloads);
  panel.setLauncherDownloadBytes(downloadBytes);
  for (const auto& [path, bytes] : paddings) panel.setAnswerPadding(path, bytes);
  // On failure the error's message is printed and the exit code is 1.
  if (auto st = panel.start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  // The certificates are read after start, once the panel has made them for this run.
  const auto& certs = panel.certificates();
  if (!caFile.empty()) {
    std::ofstream(corvane::core::pathFromUtf8(caFile), std::ios::binary | std::ios::trunc)
        << certs.caPem;
  }
  std::printf("devpanel listening on %s\n", panel.baseURL().c_str());
  // With --plain no certificates are printed.
  if (!opt.plain) {
    std::printf("leaf-spki-sha256 %s\nca-spki-sha256 %s\n", certs.leafSpkiSha256.c_str(),
                certs.caSpkiSha256.c_str());
    if (!caFile.empty()) std::printf("ca-file %s\n", caFile.c_str());
  }
  // Only whether a key is set is reported, never the key itself.
  std::printf("client key %s\n",
              opt.clientKey.empty() ? "not set: every signed request is refused" : "set");
  if (gameToken != corvane::devpanel::GameTokenMisbehaviour::None) {
    std::printf("game-token answers spoilt on purpose: %s\n", gameTokenMode.c_str());
  }
  if (opt.launcherFile) {
    std::printf("launcher build %s at %s%s\n", corvane::core::pathToUtf8(*opt.launcherFile).c_str(),
                panel.baseURL().c_str(),
                std::string(corvane::devpanel::kLauncherDownloadPath).c_str());
  }
  if (configStatus != 0) std::printf("configuration answers %d on purpose\n", configStatus);
  for (const auto& [path, bytes] : paddings)
    std::printf("answers of %s padded to %zu bytes on purpose\n", path.c_str(), bytes);
  // Standard output into a pipe is fully buffered; flushing lets a test reading it see the address
  // before it connects.
  std::fflush(stdout);

  // A client that stops reading a long answer closes its end: the write fails
  // and that answer ends, the panel goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Lambdas without captures convert to plain function pointers, so they can serve as signal
  // handlers; they only set the flag.
  std::signal(SIGINT, [](int) { stopRequested = 1; });
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  if (controlStdin) {
    // A test drives the switches while the panel serves, one command a line;
    // the end of standard input stops the panel.
    std::thread([&panel] {
      // Each answer is flushed at once so the driving test can wait for "ok …" before its next
      // step; the thread is detached because getline may block until the process ends.
      for (std::string line; std::getline(std::cin, line);) {
        std::printf("%s\n", applyControl(panel, line).c_str());
        std::fflush(stdout);
      }
      // The end of input stops the panel through the same flag as a signal.
      stopRequested = 1;
    }).detach();
  }
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Reached only once stopRequested is set, by a signal or by the end of standard input.
  panel.stop();
  return 0;
}
