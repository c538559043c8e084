// The INI parser and renderer on arbitrary bytes, decoded as the launcher
// decodes a settings file. Parsing must never fail or crash, and a rendered
// document must parse back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/gbk.h"
#include "text/ini.h"

using namespace corvane::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const IniDocument doc = parseIniText(decodeGBK(bytes).text);
  const IniDocument again = parseIniText(renderIni(doc, kGameSettingsOrder));
  // Sections whose name carries a ']' or a line break, and keys with '=' or a
  // line break, cannot survive rendering; every other part must.
  for (const auto& [name, keys] : doc) {
    if (name.find_first_of("]\r\n") != std::string::npos || name.find_first_of(" \t") == 0)
      continue;
    const auto it = again.find(name);
    if (it == again.end()) std::abort();
    for (const auto& [k, v] : keys) {
      if (k.empty() || k.find_first_of("=\r\n#;[") != std::string::npos) continue;
      const auto kv = it->second.find(k);
      if (kv == it->second.end() || kv->second != v) std::abort();
    }
  }
  return 0;
}
