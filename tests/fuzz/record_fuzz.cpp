// The local store's record encoding from anywhere (updater.dat once opened):
// the decoder may refuse the bytes, never crash, and what it accepts survives
// being encoded and decoded again, both as loose fields and as LauncherData.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "launcher/store/local_store.h"
#include "launcher/store/record_codec.h"

using namespace corvane::store;

namespace {

bool isEmpty(const FieldValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return s->empty();
  return std::get<std::int64_t>(v) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto values = decodeRecord("LauncherData", bytes)) {
    // Empty values are left out when encoding, so they read back as absent.
    std::vector<RecordField> fields;
    std::map<std::string, FieldValue> kept;
    for (const auto& [name, value] : *values) {
      fields.push_back({name, value});
      if (!isEmpty(value)) kept.emplace(name, value);
    }
    auto again = decodeRecord("LauncherData", encodeRecord("LauncherData", fields));
    if (!again || *again != kept) std::abort();
  }

  if (auto d = decodeLauncherData(bytes)) {
    auto again = decodeLauncherData(encodeLauncherData(*d));
    if (!again || *again != *d) std::abort();
  }
  return 0;
}
