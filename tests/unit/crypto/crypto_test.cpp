#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane::crypto {
namespace {

Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Sha256, KnownAnswersWholeStreamedAndFromAFile) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(sha256Hex(in), want);
    Sha256 streamed;
    for (char c : in) streamed.update(std::string_view(&c, 1));
    EXPECT_EQ(toHex(streamed.finish()), want);
  }
  // A million 'a's, across the file reader's 1 MiB blocks.
  testing::TempDir dir;
  testing::writeText(dir / "a.bin", std::string(1000000, 'a'));
  auto file = sha256FileHex(dir / "a.bin");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_FALSE(sha256FileHex(dir / "missing"));
}

TEST(HmacSha256, Rfc4231Vectors) {
  EXPECT_EQ(toHex(hmacSha256(Bytes(20, 0x0b), bytesOf("Hi There"))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than the block is hashed first.
  EXPECT_EQ(toHex(hmacSha256(Bytes(131, 0xaa),
                             bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
}

TEST(AesGcm, NistVectorsAndTamperedDataIsRefused) {
  struct Case {
    std::string_view key, iv, plain, cipher, tag;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a"
       "6b525"
       "b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10568"
       "28838"
       "c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    AesKey key{};
    const Bytes k = fromHex(c.key);
    std::copy(k.begin(), k.end(), key.begin());
    const Bytes iv = fromHex(c.iv);
    auto sealed = aesGcmSeal(key, iv, fromHex(c.plain));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(toHex(*sealed), std::string(c.cipher) + std::string(c.tag));

    auto opened = aesGcmOpen(key, iv, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(toHex(*opened), c.plain);

    Bytes tampered = *sealed;
    tampered.back() ^= 0x01;  // the tag
    EXPECT_FALSE(aesGcmOpen(key, iv, tampered));
    if (!c.plain.empty()) {
      tampered = *sealed;
      tampered.front() ^= 0x80;  // the ciphertext
      EXPECT_FALSE(aesGcmOpen(key, iv, tampered));
    }
  }
  AesKey key{};
  EXPECT_FALSE(aesGcmOpen(key, Bytes(12), Bytes(15)));  // shorter than a tag
  EXPECT_FALSE(aesGcmSeal(key, Bytes(11), Bytes(1)));   // wrong nonce size
}

TEST(RandomBytes, FreshEachTime) {
  auto a = randomBytes(32);
  auto b = randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace corvane::crypto
