// GBK through glibc's iconv, in 4 KiB steps.
#include "text/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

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

// Converts all of `in`; fails on the first byte sequence that has no
// counterpart, or that is cut off at the end.
core::Result<std::string> convert(const char* to, const char* from, std::string_view in) {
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
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      const size_t at = in.size() - srcLeft;
      return core::fail(
          std::string(errno == EINVAL ? "sequência incompleta" : "caractere sem equivalente") +
          " na posição " + std::to_string(at) + " (" + from + "→" + to + ")");
    }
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
  // keeps every other line readable. The byte after a bad lead byte is read
  // again on its own (it is often plain ASCII: a space, a digit).
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  Converter c("UTF-8", "GBK");
  if (!c.ok()) return {std::string(bytes), core::Error("conversão GBK→UTF-8 indisponível")};
  Decoded d;
  char* src = const_cast<char*>(bytes.data());
  size_t srcLeft = bytes.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(c.cd, &src, &srcLeft, &dst, &dstLeft);
    d.text.append(buf, sizeof buf - dstLeft);
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    const size_t at = bytes.size() - srcLeft;
    if (!d.error) {
      d.error = core::Error(
          std::string(errno == EINVAL ? "sequência incompleta" : "caractere sem equivalente") +
          " na posição " + std::to_string(at) + " (GBK→UTF-8)");
    }
    d.text.append(kReplacement);
    if (errno == EINVAL) break;  // cut off at the end: nothing follows
    ++src;
    --srcLeft;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  }
  return d;
}

core::Result<std::string> encodeGBK(std::string_view text) { return convert("GBK", "UTF-8", text); }

}  // namespace corvane::text
