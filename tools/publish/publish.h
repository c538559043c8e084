#pragma once
// Builds an update-host folder from a game-client folder: version.sw, the client
// files, manifest.json (every file with size and SHA-256, and the folder list),
// full_v<N>.vpak, and, given the previous version's client folder, update_v<N>.vpak
// with the files that changed or were added; patches.json lists the packages
// (entries of earlier versions already in the folder are kept).
//
// The output folder may be live (players updating from it while it is
// published), so it is consistent at every moment: every content file (client
// files, then packages) is written under a temporary name and renamed into
// place whole; then patches.json, manifest.json and version.sw are replaced
// atomically, in that order; only then are the files that the previous manifest
// listed and the new client no longer has removed. A player that reads
// version.sw therefore always finds that version's manifest and packages, and a
// manifest never lists a file that is not there. While the client files are
// being replaced, a file may already hold the new version's bytes under the old
// manifest (the updater's hash check refuses it and tries again later), but
// never a part of them.
//
// With a signing key, each index the launcher fetches (version.sw, manifest.json,
// patches.json, and the host's serverlist.txt when the folder has one) gets a
// detached signature beside it, "<name>.sig": the base64 Ed25519 signature over
// the index's exact bytes. The signature is replaced before its index, so a
// reader never finds a new index beside an old signature (an old index beside a
// new signature is refused, and read again on the next run). Last comes the
// signed release record, release.json (see updater/release.h): the version, the
// publication time, an optional expiry and the SHA-256 of every index, which
// binds the indexes of one publication together and lets the launcher refuse
// an older release.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "crypto/signature.h"
#include "updater/release.h"

namespace corvane::publish {

// One change to the output folder: a file put in place under its own name, or
// a file removed. `path` is relative to the output folder, '/'-separated.
struct PublishStep {
  enum class Kind { Placed, Removed };
  Kind kind = Kind::Placed;
  std::string path;
};
using PublishObserver = std::function<void(const PublishStep&)>;

struct PublishOptions {
  std::filesystem::path client;  // the new client's folder
  std::filesystem::path output;  // the update-host folder
  std::int64_t version = 0;
  std::optional<std::filesystem::path> previous;  // the previous version's client folder
  bool fullPackage = true;
  // Called after each step, in order (for tests that look at the folder between
  // steps); may be empty.
  PublishObserver observe = nullptr;
  // Signs the indexes when set; the key must outlive the call.
  const crypto::SigningKey* signingKey = nullptr;
  // With a signing key: the release record stops being accepted this many days
  // after publication (none: it never expires).
  std::optional<std::int64_t> expiresInDays = std::nullopt;
};

core::Status publishClient(const PublishOptions& options);

// The name of the key file `--new-key` writes.
inline constexpr char kSigningKeyFile[] = "update-signing.key";

// Makes a new signing key in `folder` (made with mode 0700 when missing) as
// kSigningKeyFile, created with mode 0600 (never readable by others, not even
// for a moment); an existing key file is never replaced. Answers the public key
// (base64), the value the launcher is built with.
core::Result<std::string> newSigningKey(const std::filesystem::path& folder);
core::Result<crypto::SigningKey> loadSigningKey(const std::filesystem::path& file);
// Writes "<file>.sig", atomically: the signature over the file's bytes as they
// are now. For an index (serverlist.txt, a hand-made version.sw...) in a folder
// with a release record, the record's hash of it is replaced and the record
// signed again.
core::Status signFile(const std::filesystem::path& file, const crypto::SigningKey& key);
// Writes release.json.sig and then release.json (each atomically) in `folder`.
core::Status writeRelease(const std::filesystem::path& folder, const updater::Release& release,
                          const crypto::SigningKey& key);
// The signature of `bytes`, written atomically as `sigPath`.
core::Status writeSignature(const std::filesystem::path& sigPath, std::string_view bytes,
                            const crypto::SigningKey& key);

}  // namespace corvane::publish
