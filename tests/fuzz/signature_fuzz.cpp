// Signature files and key lists from anywhere (a hostile update host writes the
// first, a deployment file the second): the base64 reader takes exactly one
// text per byte string, the key list never half-parses, and no signature text
// verifies data against a key it was not made with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crypto/signature.h"

using namespace corvane::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = base64Decode(text); bytes && base64Encode(*bytes) != text) std::abort();
  if (auto ring = PublicKeyRing::parse(text); ring && ring->empty()) std::abort();
  // A fixed, well-formed key (the Ed25519 base point's encoding): the fuzzer's
  // text is the signature of the text itself.
  static const PublicKeyRing fixed =
      PublicKeyRing::parse("WGZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmY=").value();
  if (fixed.verify(bytesOf(text), text)) std::abort();
  return 0;
}
