#pragma once
// The GBK code page (Simplified Chinese) of the game client's settings files.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvane::text {

// GBK bytes to UTF-8 text. Each byte sequence that does not decode becomes one
// U+FFFD and decoding goes on after its first byte; `error` then names the
// first such place. (Only when no conversion is available at all is the text
// the bytes as they are.)
struct Decoded {
  std::string text;
  std::optional<core::Error> error;
};
Decoded decodeGBK(std::string_view bytes);

// UTF-8 text to GBK. A character that GBK cannot hold fails the whole
// conversion: never a silent substitute.
core::Result<std::string> encodeGBK(std::string_view text);

}  // namespace corvane::text
