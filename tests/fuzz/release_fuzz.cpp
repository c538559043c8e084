// The update host's release record from anywhere: the decoder may refuse the
// text, never crash; what it accepts has a version above 0, an expiry after
// its publication, only known index names with 64 lower-case hex digits, and
// reads back the same once written out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/release.h"

using namespace corvane::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = decodeRelease(text);
  if (!r) return 0;
  if (r->version <= 0 || r->hashes.empty()) std::abort();
  if (r->expiresAt && *r->expiresAt <= r->publishedAt) std::abort();
  for (const auto& [name, hash] : r->hashes) {
    if (std::ranges::find(kReleaseIndexes, name) == std::end(kReleaseIndexes)) std::abort();
    if (hash.size() != 64 || !std::ranges::all_of(hash, [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
      std::abort();
  }
  auto again = decodeRelease(encodeRelease(*r));
  if (!again || *again != *r) std::abort();
  return 0;
}
