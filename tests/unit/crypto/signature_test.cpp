#include "crypto/signature.h"

#include <gtest/gtest.h>

namespace corvane::crypto {
namespace {

TEST(Base64, RoundTripsAndRefusesAnythingButTheOneCanonicalText) {
  const std::pair<std::string_view, std::string_view> known[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, text] : known) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), text);
    auto back = base64Decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
  for (std::string_view bad :
       {"Zg=", "Zg", "Z===", "Zm9v\n", " Zm9v", "Zm9-", "Zh==", "Zm9=", "Zg==Zg==", "=Zg="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(Ed25519, AKeySignsAndOnlyTheExactBytesAndSignatureVerify) {
  auto key = SigningKey::generate();
  ASSERT_TRUE(key);
  auto other = SigningKey::generate();
  ASSERT_TRUE(other);
  const std::string data = "{\"version\":3,\"files\":{}}\n";
  const std::string sig = key->signBase64(bytesOf(data)).value();
  auto ring = PublicKeyRing::parse(key->publicKeyBase64());
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->size(), 1u);

  auto flipped = [](std::string s, std::size_t byte) {
    s[byte] = static_cast<char>(s[byte] ^ 0x01);
    return s;
  };
  auto flippedSig = [&](std::size_t byte) {
    Bytes raw = base64Decode(sig).value();
    raw[byte] ^= 0x80;
    return base64Encode(raw);
  };
  const Bytes sigRaw = base64Decode(sig).value();
  const std::string sigBytes(sigRaw.begin(), sigRaw.end());
  struct Case {
    const char* what;
    std::string data;
    std::string sig;
    bool accepted;
  };
  const Case cases[] = {
      {"the signed bytes", data, sig, true},
      {"a line break after the signature", data, sig + "\n", true},
      {"one bit of the data", flipped(data, 10), sig, false},
      {"the data one byte longer", data + " ", sig, false},
      {"the first byte of the signature", data, flippedSig(0), false},
      {"the last byte of the signature", data, flippedSig(63), false},
      {"a signature too short", data,
       base64Encode(bytesOf(std::string_view(sigBytes).substr(0, 63))), false},
      {"a signature too long", data, base64Encode(bytesOf(sigBytes + "x")), false},
      {"a signature that is not base64", data, "%" + sig.substr(1), false},
      {"an empty signature", data, "", false},
      {"another key's signature", data, other->signBase64(bytesOf(data)).value(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ring->verify(bytesOf(c.data), c.sig), c.accepted) << c.what;
  EXPECT_FALSE(PublicKeyRing().verify(bytesOf(data), sig)) << "no keys verify nothing";
}

TEST(Ed25519, TheKeyFileRoundTripsAndOnlyAnEd25519KeyIsTaken) {
  auto key = SigningKey::generate();
  ASSERT_TRUE(key);
  const std::string pem = key->toPem().value();
  EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----"));
  auto again = SigningKey::fromPem(pem);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->publicKeyBase64(), key->publicKeyBase64());
  const std::string sig = again->signBase64(bytesOf("x")).value();
  EXPECT_TRUE(PublicKeyRing::parse(key->publicKeyBase64())->verify(bytesOf("x"), sig));
  EXPECT_FALSE(SigningKey::fromPem("not a key"));
  EXPECT_FALSE(SigningKey::fromPem(pem.substr(0, pem.size() / 2)));
}

TEST(PublicKeyRing, ListsOfKeysAcceptEitherAndABadEntrySpoilsTheWholeList) {
  auto a = SigningKey::generate().value();
  auto b = SigningKey::generate().value();
  const std::string pa = a.publicKeyBase64();
  const std::string pb = b.publicKeyBase64();
  auto ring = PublicKeyRing::parse(" " + pa + " , " + pb + " ");
  ASSERT_TRUE(ring);
  for (const SigningKey* k : {&a, &b})
    EXPECT_TRUE(ring->verify(bytesOf("m"), k->signBase64(bytesOf("m")).value()));

  const std::string shortKey = base64Encode(Bytes(31, 7));
  const std::string longKey = base64Encode(Bytes(33, 7));
  for (const std::string& bad :
       {std::string(""), std::string("  "), pa + ",", "," + pa, pa + "," + shortKey, longKey,
        pa.substr(1), "@" + pa.substr(1), pa + ";" + pb}) {
    EXPECT_FALSE(PublicKeyRing::parse(bad)) << "'" << bad << "'";
  }
}

}  // namespace
}  // namespace corvane::crypto
