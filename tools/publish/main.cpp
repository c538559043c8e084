// corvane-publish: turns game-client folders into an update-host folder
// (version, manifest, package index and packages), optionally signed.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "publish.h"

namespace {
// Prints to stdout only for exit code 0 (an explicit --help) and to stderr otherwise. It returns
// `code` so callers can write `return usage(n)`; 2 marks a malformed command line.
int usage(int code) {
  std::fputs(
      "usage: corvane-publish <client folder> <output folder> --version N [--previous <folder>] "
      "[--no-full] [--sign-key <key file> [--expires-in DAYS]]\n"
      "       corvane-publish --new-key <folder>\n"
      "       corvane-publish --sign <file> --sign-key <key file>\n"
      "Builds an update-host folder for the Corvane launcher from a client folder: version.sw,\n"
      "manifest.json, the files, full_v<N>.vpak and, with the previous version's client\n"
      "folder, update_v<N>.vpak with what changed; patches.json lists the packages and keeps\n"
      "those of earlier versions already in the output folder. The output folder may be in\n"
      "use: files appear whole, the indexes are replaced after them (version.sw last), and\n"
      "files of the previous manifest that the client no longer has are removed at the end.\n"
      "With --sign-key, every index (and the folder's serverlist.txt) gets a <name>.sig beside\n"
      "it, written before the index, and release.json (with release.json.sig) binds them:\n"
      "the version, the publication time and each index's SHA-256. Launchers refuse a\n"
      "release older than one they accepted; --expires-in makes it stop being accepted\n"
      "DAYS days after publication (none by default). --new-key writes a new signing key\n"
      "(update-signing.key, mode 0600) into the folder and prints its public key, the\n"
      "launcher's UPDATE_PUBLIC_KEY. --sign writes <file>.sig for one file (a server list\n"
      "replaced on its own) and, for an index, signs the folder's release.json anew.\n",
      code == 0 ? stdout : stderr);
  return code;
}

// Prefixes the error with the tool's name on stderr and yields 1, kept apart from the 2 used for a
// bad command line.
int failed(const corvane::core::Error& err) {
  std::fprintf(stderr, "corvane-publish: %s\n", err.message().c_str());
  return 1;
}
}  // namespace

// All arguments are parsed first, so flags may come in any order. Mode and combination checks
// follow the loop: --new-key alone, --sign with --sign-key, or publishing with exactly two
// positional folders.
int main(int argc, char** argv) {
  corvane::publish::PublishOptions o;
  std::vector<std::string> positional;
  std::optional<std::filesystem::path> newKey, signOne, keyFile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return usage(0);
    // A value flag matches only when another argument follows; a trailing "--version" falls
    // through to the final else and is refused.
    if (a == "--version" && i + 1 < argc) {
      try {
        // stoll throws on non-numeric or out-of-range text, which the catch turns into usage.
        // Trailing junk is accepted here ("7x" gives 7), and a value of zero or less is refused
        // only when the positional arguments are checked.
        o.version = std::stoll(argv[++i]);
      } catch (...) {
        return usage(2);
      }
    } else if (a == "--previous" && i + 1 < argc) {
      o.previous = corvane::core::pathFromUtf8(argv[++i]);
    } else if (a == "--expires-in" && i + 1 < argc) {
      try {
        std::size_t used = 0;
        const std::string days = argv[++i];
        // `used` counts the characters consumed, so "30d" stops at 2 of 3 and is refused. Accepted
        // values run from 1 to 36500 days.
        o.expiresInDays = std::stoll(days, &used);
        if (used != days.size() || *o.expiresInDays <= 0 || *o.expiresInDays > 36500)
          return usage(2);
      } catch (...) {
        return usage(2);
      }
    } else if (a == "--no-full") {
      o.fullPackage = false;
    } else if (a == "--new-key" && i + 1 < argc) {
      newKey = corvane::core::pathFromUtf8(argv[++i]);
    } else if (a == "--sign" && i + 1 < argc) {
      signOne = corvane::core::pathFromUtf8(argv[++i]);
    } else if (a == "--sign-key" && i + 1 < argc) {
      keyFile = corvane::core::pathFromUtf8(argv[++i]);
    } else if (!a.starts_with("--")) {
      positional.emplace_back(a);
    } else {
      return usage(2);
    }
  }
  // An expiry is meaningful only in a signed release, so it is refused without --sign-key, in
  // every mode.
  if (o.expiresInDays && !keyFile) return usage(2);
  if (newKey) {
    // --new-key excludes every other mode. This check comes before the key file is loaded, so
    // combining it with --sign-key fails without reading the key.
    if (!positional.empty() || signOne || keyFile) return usage(2);
    auto pub = corvane::publish::newSigningKey(*newKey);
    if (!pub) return failed(pub.error());
    // Only the public key goes to stdout, on one line, so a script can capture it.
    std::printf("%s\n", pub->c_str());
    return 0;
  }
  std::optional<corvane::crypto::SigningKey> key;
  if (keyFile) {
    auto loaded = corvane::publish::loadSigningKey(*keyFile);
    if (!loaded) return failed(loaded.error());
    // The optional lives until main returns, which keeps the pointer handed to publishClient valid
    // for the whole call.
    key.emplace(std::move(*loaded));
  }
  if (signOne) {
    // --sign needs a key and no positional arguments; publishing flags such as --version or
    // --no-full are parsed but ignored here.
    if (!key || !positional.empty()) return usage(2);
    if (auto st = corvane::publish::signFile(*signOne, *key); !st) return failed(st.error());
    std::printf("signed %s\n", corvane::core::pathToUtf8(*signOne).c_str());
    return 0;
  }
  // `version` starts at 0, so leaving out --version, or giving zero or a negative value, lands
  // here.
  if (positional.size() != 2 || o.version <= 0) return usage(2);
  o.client = corvane::core::pathFromUtf8(positional[0]);
  o.output = corvane::core::pathFromUtf8(positional[1]);
  // This points at the optional's contained key; when no key is given the pointer stays null and
  // nothing is signed.
  if (key) o.signingKey = &*key;
  if (auto st = corvane::publish::publishClient(o); !st) return failed(st.error());
  std::printf("published version %lld to %s%s\n", static_cast<long long>(o.version),
              corvane::core::pathToUtf8(o.output).c_str(), key ? " (signed)" : "");
  return 0;
}
