#pragma once
// What the updater trusts the update host's index files by. The host is a plain
// file server, often reached over plain HTTP or through a CDN its operator does
// not control, and its indexes carry the hashes every downloaded byte is checked
// against: whoever answers for the host would otherwise choose what is
// installed. With update public keys configured, an index counts only with a
// detached Ed25519 signature ("<name>.sig" beside it) by one of them over the
// exact bytes received.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "crypto/signature.h"

namespace corvane::updater {

// An index (or the configured trust itself) that cannot be accepted. Its text
// is the player's sentence; the error's own message names the file.
inline constexpr core::ErrorKind SignatureRejected{
    "Atualização recusada: assinatura do servidor de atualização inválida."};

class IndexTrust {
 public:
  // Nothing configured: indexes are taken as served, as hosts that do not sign
  // are.
  IndexTrust() = default;
  // From the configured value (UPDATE_PUBLIC_KEY, base64 keys separated by
  // commas): blank → nothing configured; readable keys → signatures required;
  // anything else → every index refused (a broken key never means "unchecked").
  static IndexTrust fromConfig(std::string_view configured);

  // Keys, or a configured value that could not be read.
  bool configured() const noexcept { return keys_ != nullptr || !problem_.empty(); }
  bool refusing() const noexcept { return !problem_.empty(); }
  // Why the configured value was not taken (empty when it was, or when none).
  const std::string& problem() const noexcept { return problem_; }
  std::size_t keyCount() const noexcept { return keys_ ? keys_->size() : 0; }

  // Success when nothing is configured, or when `signature` (the .sig file's
  // text; none when it could not be fetched) signs `data`. Otherwise a
  // SignatureRejected error whose message names `name`.
  core::Status check(std::string_view name, std::string_view data,
                     std::optional<std::string_view> signature) const;

 private:
  std::shared_ptr<const crypto::PublicKeyRing> keys_;  // parsed once, shared by copies
  std::string problem_;
};

}  // namespace corvane::updater
