/*
 * Checks how requests to the panel are built and signed, and how the values they carry are
 * derived. configWith builds a LauncherConfig from temporarily set environment variables, so each
 * PanelConnection gets a base URL and a client key. Signing is checked through the canonical
 * payload text and through signPanelRequest. signPanelRequest takes the timestamp as an argument,
 * which lets its HMAC be compared with fixed values. The remaining tests cover URL joining,
 * game-grant verification, the client-key fingerprint, the user agent, the device id and pin
 * normalisation.
 */
#include "launcher/panel/panel_request.h"

#include <gtest/gtest.h>

#include "launcher/panel/json_fields.h"
#include "net/http.h"
#include "support/scoped_env.h"

namespace corvane::panel {
namespace {

// The digest the payload carries for an empty body, shared by the GET cases.
constexpr std::string_view kEmptySha =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

config::LauncherConfig configWith(const std::string& panelURL, const std::string& key) {
  // fromEnvironment must run while env is alive, because it reads the values env has set.
  testing::ScopedEnv env;
  env.set("PANEL_URL", panelURL);
  env.set("LAUNCHER_CLIENT_KEY", key);
  return config::LauncherConfig::fromEnvironment();
}

TEST(CanonicalPayload, SignsMethodInUpperCasePathWithoutQueryAndBodyDigest) {
  struct Case {
    std::int64_t ts;
    std::string_view method, path, body;
    std::string want;
  };
  // The payload is four newline-joined lines with no trailing newline: the timestamp, the
  // upper-cased method ("get" becomes GET), the path with its query cut ("?lang=pt-br" is dropped)
  // and the hex digest of the body.
  const Case cases[] = {
      {1700000000, "GET", "/api/launcher/config", "",
       "1700000000\nGET\n/api/launcher/config\n" + std::string(kEmptySha)},
      {1700000000, "get", "/api/launcher/accounts?lang=pt-br", "",
       "1700000000\nGET\n/api/launcher/accounts\n" + std::string(kEmptySha)},
      {1700000001, "post", "/api/launcher/login", R"({"user":"ana","password":"x"})",
       "1700000001\nPOST\n/api/launcher/login\n"
       "616b5c6ebcffc493b37c4961f6b5d7636292b10a4392fa8d8582ecbbf3656d01"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalPayload(c.ts, c.method, c.path, c.body), c.want);
}

TEST(SignPanelRequest, SetsTimestampAndHmacOfThePayload) {
  PanelConnection panel(configWith("https://painel.example", "test-client-key"), "1.2.3");
  auto req = panel.newPanelRequest("GET", "/api/launcher/accounts?lang=pt-br");
  ASSERT_TRUE(req);
  // The query stays in the URL that is sent, even though canonicalPayload leaves it out of what is
  // signed.
  EXPECT_EQ(req->url, "https://painel.example/api/launcher/accounts?lang=pt-br");
  EXPECT_EQ(req->headers.get("User-Agent"), "CW-CorvaneLauncher/1.2.3");
  EXPECT_EQ(req->headers.get("X-KTG-Device-ID"), DeviceID());
  // A request without a body carries no Content-Type. The POST with a body below gets
  // application/json.
  EXPECT_FALSE(req->headers.has("Content-Type"));
  panel.setLauncherVersion("1.4.0");  // after a self-update recorded a newer one
  // A version set after construction appears on every later request.
  EXPECT_EQ(panel.newPanelRequest("GET", "/x")->headers.get("User-Agent"),
            "CW-CorvaneLauncher/1.4.0");

  net::Request fixed;
  fixed.method = "GET";
  // Signing is given the path without its query and a fixed timestamp. The X-KTG-Signature must
  // therefore equal one fixed HMAC of the canonical payload under the client key.
  panel.signPanelRequest(fixed, "/api/launcher/accounts", "", 1700000000);
  EXPECT_EQ(fixed.headers.get("X-KTG-Timestamp"), "1700000000");
  EXPECT_EQ(fixed.headers.get("X-KTG-Signature"),
            "1b3e2603e6960d39e06dab555a3191787f11477b07dcbc067fc27371e219833e");

  net::Request login;
  login.method = "POST";
  panel.signPanelRequest(login, "/api/launcher/login", R"({"user":"ana","password":"x"})",
                         1700000001);
  EXPECT_EQ(login.headers.get("X-KTG-Signature"),
            "a6a6a34fbba628f7ec925ab53cecc3fd7c0a79b6c1c4087d0abf199e4eca3b47");

  auto post = panel.newPanelRequest("POST", "/api/launcher/login", std::string("{}"));
  ASSERT_TRUE(post);
  EXPECT_EQ(post->headers.get("Content-Type"), "application/json");
}

TEST(PanelAPIURL, PathsGoUnderTheBaseAndAbsoluteAddressesStay) {
  // The base has a trailing slash; with or without a leading slash on the path, the join yields a
  // single slash.
  PanelConnection panel(configWith("https://painel.example/", "k"), "1");
  EXPECT_EQ(panel.panelAPIURL("/api/launcher/config"),
            "https://painel.example/api/launcher/config");
  EXPECT_EQ(panel.panelAPIURL("api/launcher/config"), "https://painel.example/api/launcher/config");
  EXPECT_EQ(panel.panelAPIURL("https://cdn.example/x"), "https://cdn.example/x");
  EXPECT_EQ(panel.panelAPIURL("HTTPS://cdn.example/x"),
            "https://painel.example/HTTPS://cdn.example/x");

  // An empty panel URL still builds a connection. The refusal comes only when newPanelRequest
  // builds a request.
  PanelConnection unconfigured(configWith("", "k"), "1");
  auto req = unconfigured.newPanelRequest("GET", "/api/launcher/config");
  ASSERT_FALSE(req);
  EXPECT_NE(req.error().message().find("URL do painel inválida"), std::string::npos);
}

TEST(VerifyGameGrant, AcceptsOnlyAFreshGrantSignedWithTheClientKey) {
  // The signature for key test-client-key, challenge chal-1, user ana, token tok-9 and expiry
  // 1700000100. Each refused case changes one of these inputs or the clock.
  const std::string sig = "d372cbd39b3460b7a177f857c7da4e3680232c353723893f10e4cde8dc04bdcf";
  std::string upper = sig;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string_view key, challenge, user, token;
    std::int64_t expiry;
    std::string signature;
    std::int64_t now;
    bool want;
  };
  // A grant holds only while now is strictly before expiry: 1700000099 passes, 1700000100 fails.
  // The user is trimmed and lower-cased before checking, and the hex case of the signature is
  // ignored. An empty challenge, an empty signature or a 63-character prefix of the signature is
  // refused.
  const Case cases[] = {
      {"valid", "test-client-key", "chal-1", "ana", "tok-9", 1700000100, sig, 1700000099, true},
      {"user name trimmed and lower-cased", "test-client-key", "chal-1", "  ANA ", "tok-9",
       1700000100, sig, 1700000000, true},
      {"upper-case signature", "test-client-key", "chal-1", "ana", "tok-9", 1700000100, upper,
       1700000000, true},
      {"expiry equal to now", "test-client-key", "chal-1", "ana", "tok-9", 1700000100, sig,
       1700000100, false},
      {"expired", "test-client-key", "chal-1", "ana", "tok-9", 1700000100, sig, 1700000200, false},
      {"wrong challenge", "test-client-key", "chal-2", "ana", "tok-9", 1700000100, sig, 1700000000,
       false},
      {"empty challenge", "test-client-key", "", "ana", "tok-9", 1700000100, sig, 1700000000,
       false},
      {"empty signature", "test-client-key", "chal-1", "ana", "tok-9", 1700000100, "", 1700000000,
       false},
      {"other key", "another-key", "chal-1", "ana", "tok-9", 1700000100, sig, 1700000000, false},
      {"truncated signature", "test-client-key", "chal-1", "ana", "tok-9", 1700000100,
       sig.substr(0, 63), 1700000000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyGameGrant(c.key, c.challenge, c.user, c.token, c.expiry, c.signature, c.now),
              c.want)
        << c.name;
  }
}

TEST(ClientKeyFingerprint, NeverShowsTheKey) {
  // A key that is empty or only blanks reads as "empty". Any other key is trimmed, and only a
  // short hex prefix plus an ellipsis is shown, so "  abc " and "abc" match.
  EXPECT_EQ(clientKeyFingerprint(""), "empty");
  EXPECT_EQ(clientKeyFingerprint(" \t"), "empty");
  EXPECT_EQ(clientKeyFingerprint("abc"), "ba7816bf…");
  EXPECT_EQ(clientKeyFingerprint("  abc "), "ba7816bf…");
}

TEST(DecodeJSON, EmptyBodyAndGarbageAreErrors) {
  EXPECT_EQ(decodeJSON("").error().message(), "empty body");
  EXPECT_FALSE(decodeJSON("{not json"));
  // Members beyond the ones read do not make decoding fail.
  EXPECT_EQ((*decodeJSON(R"({"a":1,"extra":true})"))["a"], 1);
}

TEST(DecodeAnswer, AnAnswerCutAtItsBoundIsNoAnswer) {
  // What the cut left may still read as JSON (an object, then blanks): it is
  // refused all the same.
  for (const char* body : {R"({"a":1}   )", R"({"a":)", ""}) {
    SCOPED_TRACE(body);
    net::Response cut;
    cut.status = 200;
    cut.body = body;
    cut.truncated = true;
    EXPECT_TRUE(core::is(wholeAnswer(cut).error(), AnswerTooLarge));
    EXPECT_TRUE(core::is(decodeAnswer(cut).error(), AnswerTooLarge));
  }
  net::Response whole;
  whole.status = 200;
  whole.body = R"({"a":1})";
  EXPECT_TRUE(wholeAnswer(whole));
  EXPECT_EQ((*decodeAnswer(whole))["a"], 1);
  whole.body.clear();
  // An empty body that is not truncated goes on to decoding and gets the empty-body message, not
  // AnswerTooLarge.
  EXPECT_EQ(decodeAnswer(whole).error().message(), "empty body");
}

TEST(LooseAnswers, NumbersWithoutA64BitValueReadAsAbsent) {
  const auto answer = nlohmann::json::parse(
      R"({"id":1e300,"neg":-1e300,"big":18446744073709551615,"level":"42","frac":7.9,"ok":12})");
  // Numbers outside the int64 range read as 0, like a missing member: 1e300, -1e300 and the
  // largest unsigned 64-bit value. 7.9 is cut to 7, and the string "42" parses to 42.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"id", 0}, {"neg", 0}, {"big", 0}, {"level", 42}, {"frac", 7}, {"ok", 12}, {"missing", 0}};
  for (const auto& [key, want] : cases) EXPECT_EQ(numberOf(answer, key), want) << key;
}

TEST(Identity, UserAgentDeviceIDAndPins) {
  // An empty version falls back to 0.0.0, and blanks around a version are trimmed.
  EXPECT_EQ(userAgent(""), "CW-CorvaneLauncher/0.0.0");
  EXPECT_EQ(userAgent("  2.0.1 "), "CW-CorvaneLauncher/2.0.1");
  // A machine without an id gets the same device id as every such machine.
  EXPECT_EQ(computeDeviceID(""),
            "e1ac6fe72d209785183fdec9b9868374b72510a1f07bec78f37e81aa24395492");
  // Distinct machine ids give distinct device ids. This machine's DeviceID is 64 characters long
  // and is the same on each call.
  EXPECT_NE(computeDeviceID("machine-a"), computeDeviceID("machine-b"));
  EXPECT_EQ(DeviceID().size(), 64u);
  EXPECT_EQ(DeviceID(), DeviceID());

  // normalizePin trims, lower-cases and removes a case-insensitive sha256/ prefix. Text shorter
  // than the prefix is kept as it is.
  const std::pair<std::string_view, std::string_view> pins[] = {
      {"abcDEF", "abcdef"},
      {" SHA256/ABCDEF ", "abcdef"},
      {"sha256/", ""},       // exactly the prefix: no pin
      {"sha256", "sha256"},  // too short to carry the prefix
      {"", ""},
  };
  for (const auto& [in, want] : pins) EXPECT_EQ(net::normalizePin(in), want) << in;
}

}  // namespace
}  // namespace corvane::panel
