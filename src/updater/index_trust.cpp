/*
 * Turns the configured key text into one of three states and checks index bytes against it.
 */
#include "updater/index_trust.h"

#include <fmt/format.h>

#include "core/text.h"

namespace corvane::updater {

IndexTrust IndexTrust::fromConfig(std::string_view configured) {
  IndexTrust t;
  if (core::trimView(configured).empty()) return t;
  auto ring = crypto::PublicKeyRing::parse(configured);
  if (!ring) {
    t.problem_ = ring.error().message();
    return t;
  }
  t.keys_ = std::make_shared<const crypto::PublicKeyRing>(std::move(*ring));
  return t;
}

core::Status IndexTrust::check(std::string_view name, std::string_view data,
                               std::optional<std::string_view> signature) const {
  // Order matters: nothing configured passes everything, a refusing trust fails before any
  // signature is looked at, then a missing signature fails, and only then is the signature
  // verified over the exact received bytes.
  if (!configured()) return {};
  if (refusing()) {
    return core::fail(
        core::Error(fmt::format("{}: chave pública de atualização inválida ({})", name, problem_),
                    SignatureRejected));
  }
  if (!signature) {
    return core::fail(
        core::Error(fmt::format("{}: assinatura ausente ({}.sig)", name, name), SignatureRejected));
  }
  if (!keys_->verify(crypto::bytesOf(data), *signature)) {
    return core::fail(core::Error(fmt::format("{}: assinatura inválida", name), SignatureRejected));
  }
  return {};
}

}  // namespace corvane::updater
