// The .env parser on arbitrary bytes: it may refuse the text, never crash, and
// what it accepts holds only valid keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = corvane::text::parseDotEnv(text);
  if (!entries) return 0;
  for (const auto& e : *entries) {
    if (e.key.empty() || e.key.find_first_of(" \t=\n") != std::string::npos) std::abort();
  }
  return 0;
}
