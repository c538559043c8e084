// GBK through glibc's iconv, in 4 KiB steps.
//
// The byte 0x80 on its own is the euro sign, as in Windows' code page 936,
// which the game client's files come from; not every GBK table has it, so it
// is handled here, where the table refuses it, and both systems read and
// write the same bytes.
#include "text/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace corvane::text {
namespace {

struct Converter {
  iconv_t cd;
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// A sequence the converter's table may lack, and what it stands for.
struct OwnSequence {
  std::string_view in;
  std::string_view out;
};
constexpr std::string_view kEuroGbk = "\x80";
constexpr std::string_view kEuroUtf8 = "\xE2\x82\xAC";

// Converts all of `in`. Strict: fails on the first byte sequence that has no
// counterpart, or that is cut off at the end. Otherwise each such sequence
// becomes one U+FFFD, decoding goes on after its first byte (the byte after a
// bad lead byte is often plain ASCII: a space, a digit), and `firstBad` names
// the first place. `own` is converted here wherever the converter refuses it.
core::Result<std::string> convert(const char* to, const char* from, std::string_view in,
                                  OwnSequence own, std::optional<core::Error>* firstBad = nullptr) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  Converter c(to, from);
  if (!c.ok()) return core::fail(std::string("conversão ") + from + "→" + to + " indisponível");
  std::string out;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(c.cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, sizeof buf - dstLeft);
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno == EILSEQ && std::string_view(src, srcLeft).starts_with(own.in)) {
      out.append(own.out);
      src += own.in.size();
      srcLeft -= own.in.size();
      iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    const bool cutOff = errno == EINVAL;
    core::Error bad(std::string(cutOff ? "sequência incompleta" : "caractere sem equivalente") +
                    " na posição " + std::to_string(in.size() - srcLeft) + " (" + from + "→" + to +
                    ")");
    if (firstBad == nullptr) return core::fail(std::move(bad));
    if (!*firstBad) *firstBad = std::move(bad);
    out.append(kReplacement);
    if (cutOff) return out;  // nothing follows
    ++src;
    --srcLeft;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(c.cd, nullptr, nullptr, &dst, &dstLeft);  // flush any shift state
  out.append(buf, sizeof buf - dstLeft);
  return out;
}

}  // namespace

Decoded decodeGBK(std::string_view bytes) {
  // One bad sequence (a stray byte, a file cut short) costs one U+FFFD, not the
  // rest of the file: a server list or settings file with one damaged line
  // keeps every other line readable.
  Decoded d;
  auto r = convert("UTF-8", "GBK", bytes, {kEuroGbk, kEuroUtf8}, &d.error);
  if (!r) return {std::string(bytes), r.error()};
  d.text = std::move(*r);
  return d;
}

core::Result<std::string> encodeGBK(std::string_view text) {
  return convert("GBK", "UTF-8", text, {kEuroUtf8, kEuroGbk});
}

}  // namespace corvane::text
