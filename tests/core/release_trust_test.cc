// Which addresses may be reached, and which signed documents are taken.

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/address_policy.h"
#include "core/release_signature.h"
#include "util/file_util.h"

namespace vlm::core {
namespace {

// Each address is checked twice, once without and once with the development setting, against the
// two expected columns.
TEST(AddressPolicyTest, HttpsAlwaysPlainHttpOnlyToThisMachineWhenAllowed) {
  struct Row {
    const char* url;
    bool strict;       // allowed without the development setting
    bool development;  // allowed with "AllowLoopbackHttp"
  };
  // https passes for any host in both modes. Plain http passes only with the setting and only to
  // dotted-decimal 127.x.x.x, "localhost" or [::1]. Hex, leading-zero and single-integer forms,
  // mapped IPv6, userinfo, fragments, backslashes and spaces are refused, and so are credentials
  // even over https.
  const Row rows[] = {
      {"https://cdn.example/game/", true, true},
      {"HTTPS://cdn.example", true, true},
      {"https://127.0.0.1:8443/", true, true},
      {"http://cdn.example/game/", false, false},
      {"http://127.0.0.1:8080/A/", false, true},
      {"http://127.9.0.1/", false, true},
      {"http://localhost:81/", false, true},
      {"http://[::1]:81/", false, true},
      // Hosts that only look like this machine, or that parsers read differently.
      {"http://127.0.0.1.evil.example/", false, false},
      {"http://127.0.0.1@evil.example/", false, false},
      {"http://evil.example#@127.0.0.1/", false, false},
      {"http://0x7f.0.0.1/", false, false},
      {"http://0127.0.0.1/", false, false},
      {"http://2130706433/", false, false},
      {"http://[::ffff:8.8.8.8]/", false, false},
      {"http://127.0.0.1\\@evil.example/", false, false},
      {"https://user:pw@cdn.example/", false, false},
      {"https://cdn.example /x", false, false},
      // Not a web address at all.
      {"file:///etc/passwd", false, false},
      {"ftp://cdn.example/", false, false},
      {"javascript:alert(1)", false, false},
      {"cdn.example/game/", false, false},
      {"https:///path", false, false},
      {"", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsAllowedAddress(row.url, false), row.strict) << row.url;
    EXPECT_EQ(IsAllowedAddress(row.url, true), row.development) << row.url;
  }
  // Returns the first refused address in list order, or an empty string when every one passes.
  EXPECT_EQ(FirstRefusedAddress({"https://a/", "http://b/", "http://c/"}, false), "http://b/");
  EXPECT_EQ(FirstRefusedAddress({"https://a/", "http://127.0.0.1/"}, true), "");
}

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh key pair for each test. PublicKeyOf must derive the same public key from the secret
    // key.
    ASSERT_TRUE(GenerateSigningKey(publicKey_, secretKey_));
    ASSERT_EQ(PublicKeyOf(secretKey_), publicKey_);
  }
  std::string Sign(const SignatureClaims& claims, const std::string& document) {
    std::string text, error;
    // A signing failure marks the test failed; the text returned is then whatever `text` holds.
    EXPECT_TRUE(SignDocument(secretKey_, claims, document, text, error)) << error;
    return text;
  }
  // The signature document with one member replaced, as a server could serve it.
  static std::string Edit(const std::string& signature, const char* member, const Json::Value& v) {
    // Reparses the signature and reserializes it with one member changed, leaving the signature
    // bytes as they were. A change to a signed claim must then fail verification.
    Json::Value root;
    EXPECT_TRUE(util::ParseJson(signature, root));
    root[member] = v;
    return Json::writeString(Json::StreamWriterBuilder(), root);
  }

  std::string publicKey_, secretKey_;
};

TEST_F(SignatureTest, OnlyTheSignedDocumentOfTheExpectedKindVersionAndTimePasses) {
  const std::string map = R"({"list": {"KORV": {"md5": "00112233445566778899aabbccddeeff", "size": 3}}, "version": "10077_2_0"})";
  const int64_t now = 1'800'000'000;
  // The claims are kind, version, expiry and rollback. Expiry is one hour after `now`.
  const std::string good = Sign({kSignedGameMap, "10077_2_0", now + 3600, false}, map);
  std::string otherPublic, otherSecret;
  ASSERT_TRUE(GenerateSigningKey(otherPublic, otherSecret));
  std::string tamperedMap = map;
  // Changes one hex digit of the MD5, so the document is still valid JSON but its bytes differ
  // from what was signed.
  tamperedMap[tamperedMap.find("0011")] = '9';

  struct Row {
    const char* name;
    std::string key, signature, document, kind, version;
    int64_t now;
    SignatureCheck expected;
  };
  // The "claimed other version" row asks for the same version it claims, yet still fails, so the
  // version is covered by the signature. An empty expected version accepts any signed version. At
  // `now + 3600` the expiry instant itself counts as expired. An empty signature text is kMissing,
  // and a secret key passed as the public key is kBadKey.
  const Row rows[] = {
      {"good", publicKey_, good, map, kSignedGameMap, "10077_2_0", now, SignatureCheck::kOk},
      {"any version asked", publicKey_, good, map, kSignedGameMap, "", now, SignatureCheck::kOk},
      {"tampered document", publicKey_, good, tamperedMap, kSignedGameMap, "10077_2_0", now,
       SignatureCheck::kBadSignature},
      {"claimed later expiry", publicKey_, Edit(good, "expires", Json::Int64(now + 999999)), map,
       kSignedGameMap, "10077_2_0", now, SignatureCheck::kBadSignature},
      {"claimed rollback", publicKey_, Edit(good, "rollback", true), map, kSignedGameMap,
       "10077_2_0", now, SignatureCheck::kBadSignature},
      {"claimed other version", publicKey_, Edit(good, "version", "10077_3_0"), map,
       kSignedGameMap, "10077_3_0", now, SignatureCheck::kBadSignature},
      {"another publisher's key", otherPublic, good, map, kSignedGameMap, "10077_2_0", now,
       SignatureCheck::kBadSignature},
      {"launcher map expected", publicKey_, good, map, kSignedLauncherMap, "10077_2_0", now,
       SignatureCheck::kWrongKind},
      {"other version expected", publicKey_, good, map, kSignedGameMap, "10077_1_0", now,
       SignatureCheck::kWrongVersion},
      {"expired", publicKey_, good, map, kSignedGameMap, "10077_2_0", now + 3600,
       SignatureCheck::kExpired},
      {"missing", publicKey_, "", map, kSignedGameMap, "10077_2_0", now, SignatureCheck::kMissing},
      {"not JSON", publicKey_, "<html>404</html>", map, kSignedGameMap, "", now,
       SignatureCheck::kMalformed},
      {"short signature", publicKey_, Edit(good, "signature", "AAAA"), map, kSignedGameMap, "",
       now, SignatureCheck::kMalformed},
      {"no key configured", "not a key", good, map, kSignedGameMap, "", now,
       SignatureCheck::kBadKey},
      {"secret key configured", secretKey_, good, map, kSignedGameMap, "", now,
       SignatureCheck::kBadKey},
  };
  for (const Row& row : rows) {
    SignatureClaims claims;
    // The claims out-parameter is filled from the signature document.
    EXPECT_EQ(VerifySignature(row.key, row.signature, row.document, row.kind, row.version,
                              row.now, &claims),
              row.expected)
        << row.name;
    // On success the claims are the signed ones, unchanged.
    if (row.expected == SignatureCheck::kOk) {
      EXPECT_EQ(claims.version, "10077_2_0");
      EXPECT_FALSE(claims.rollback);
    }
  }
}

TEST_F(SignatureTest, ClaimsThatCannotBeSignedAreRefused) {
  std::string text, error;
  // An unknown kind ("exe") and a version containing a line break are both refused before signing.
  for (const SignatureClaims& claims : {SignatureClaims{"exe", "1", 1, false},
                                        SignatureClaims{kSignedGameMap, "1\nkind:x", 1, false}}) {
    EXPECT_FALSE(SignDocument(secretKey_, claims, "{}", text, error)) << claims.version;
  }
  // A public key cannot be used to sign.
  EXPECT_FALSE(SignDocument(publicKey_, {kSignedGameMap, "1", 1, false}, "{}", text, error));
}

}  // namespace
}  // namespace vlm::core
