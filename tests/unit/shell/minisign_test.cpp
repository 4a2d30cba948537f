/*
 * Checks update verification from signature parsing to replacing the executable. Signer builds
 * keys and signatures with libsodium in minisign's text format, and verify() runs them through the
 * parsers and the verifier as one step. The install test then adds a real file on disk. The
 * remaining tests cover version order and manifest parsing, which decide whether an update is
 * offered at all.
 */
#include "shell/updater/minisign.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/update_checks.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tollbrook::shell {
namespace {

std::string b64(const std::vector<unsigned char>& bytes) {
  // The length macro counts the closing NUL that sodium writes, and the resize below drops it.
  // Three bytes need 5 characters of room and leave a string of 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair and signatures made the way the minisign tool makes them.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::vector<unsigned char> key_id;

  // The id is one byte repeated eight times, so signers made with different bytes have different
  // ids. sodium_init comes before key generation; it returns 1 if already done, and only a
  // negative value is a failure.
  explicit Signer(unsigned char id_byte) : key_id(8, id_byte) {
    EXPECT_EQ(sodium_init() >= 0, true);
    crypto_sign_keypair(pk, sk);
  }

  // Base64 of the whole key file, as the build setting holds it.
  std::string public_key_setting() const {
    // The key line packs 2 algorithm bytes, the 8-byte id and the 32-byte public key, 42 bytes in
    // all. It is encoded once for the file and again with the whole file.
    std::vector<unsigned char> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id.begin(), key_id.end());
    raw.insert(raw.end(), pk, pk + sizeof(pk));
    const std::string file = "untrusted comment: minisign public key\n" + b64(raw) + "\n";
    return b64(std::vector<unsigned char>(file.begin(), file.end()));
  }

  std::string sign(const std::string& data, bool prehash,
                   const std::string& trusted = "timestamp:1 file:tollbrook") const {
    std::vector<unsigned char> message(data.begin(), data.end());
    // In the prehashed form the signature covers the 64-byte BLAKE2b hash of the data, otherwise
    // the data itself.
    if (prehash) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk);
    // The second letter tells the verifier which form was signed: D for the hash, d for the data.
    // With the id and the 64-byte signature this makes 74 bytes.
    std::vector<unsigned char> raw = {'E', static_cast<unsigned char>(prehash ? 'D' : 'd')};
    raw.insert(raw.end(), key_id.begin(), key_id.end());
    raw.insert(raw.end(), sig, sig + sizeof(sig));
    // The second signature covers the first one followed by the trusted comment, which ties the
    // comment to this package.
    std::vector<unsigned char> global_message(sig, sig + sizeof(sig));
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + b64(raw) +
           "\ntrusted comment: " + trusted + "\n" +
           b64(std::vector<unsigned char>(global, global + sizeof(global))) + "\n";
  }
};

// An error from either parser is returned just like a failed check, so a bare refusal does not say
// which step refused. Tests that care look at the error text.
Status verify(const Signer& signer, const std::string& signature, const std::string& data) {
  auto key = parse_minisign_public_key(signer.public_key_setting());
  if (!key)
    return key.error();
  auto sig = parse_minisign_signature(signature);
  if (!sig)
    return sig.error();
  return verify_minisign(*key, *sig,
                         {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

TEST(Minisign, AcceptsAGoodSignatureInBothForms) {
  const Signer signer(0x11);
  const std::string package = "new program bytes";
  EXPECT_TRUE(verify(signer, signer.sign(package, true), package).ok());
  EXPECT_TRUE(verify(signer, signer.sign(package, false), package).ok());
  const std::string text = signer.sign(package, true);
  // The whole signature text may also arrive wrapped in another layer of base64.
  EXPECT_TRUE(verify(signer, b64({text.begin(), text.end()}), package).ok());
}

TEST(Minisign, RefusesATamperedPackage) {
  const Signer signer(0x22);
  // Only the case of the last letter differs.
  const auto result = verify(signer, signer.sign("original", true), "originaL");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().display().find("does not match"), std::string::npos);
}

TEST(Minisign, RefusesAnotherKeyId) {
  const Signer signer(0x33);
  // This signer differs in both id and key. The message must name the id, not report a signature
  // that does not match.
  Signer other(0x44);
  const auto result = verify(signer, other.sign("package", true), "package");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().display().find("key id mismatch"), std::string::npos);
}

TEST(Minisign, RefusesAnAlteredTrustedComment) {
  const Signer signer(0x55);
  std::string signature = signer.sign("package", true, "timestamp:1");
  // The replacement has the same 11 characters of length and leaves the package signature intact,
  // so only the signature over the comment can reveal it.
  signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_FALSE(verify(signer, signature, "package").ok());
}

TEST(Minisign, RefusesGarbage) {
  const Signer signer(0x66);
  EXPECT_FALSE(verify(signer, "not a signature", "package").ok());
  EXPECT_FALSE(parse_minisign_public_key("bm90IGEga2V5").ok());
}

TEST(UpdateInstall, ReplacesTheExecutableOnlyWithAVerifiedPackage) {
  const Signer signer(0x77);
  const auto dir =
      std::filesystem::temp_directory_path() / ("tb-update-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto exe = dir / "tollbrook";
  std::ofstream(exe) << "old";
  const std::string package = "new";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(package.data());
  // The signature is genuine and from the right key, but for other data. The install must fail and
  // leave the old program in place.
  EXPECT_FALSE(verify_and_install({bytes, package.size()}, signer.sign("other", true),
                                  signer.public_key_setting(), exe)
                   .ok());
  EXPECT_EQ(std::ifstream(exe).rdbuf() != nullptr, true);
  std::string content;
  std::getline(std::ifstream(exe), content);
  EXPECT_EQ(content, "old");
  ASSERT_TRUE(verify_and_install({bytes, package.size()}, signer.sign(package, true),
                                 signer.public_key_setting(), exe)
                  .ok());
  std::getline(std::ifstream(exe), content);
  EXPECT_EQ(content, "new");
  // The stream above created the file without an execute bit, so the installed file must have been
  // given one.
  EXPECT_TRUE((std::filesystem::status(exe).permissions() & std::filesystem::perms::owner_exec) !=
              std::filesystem::perms::none);
  std::filesystem::remove_all(dir);
}

TEST(UpdateVersion, RefusesDowngradesAndEqualVersions) {
  EXPECT_TRUE(check_newer("0.5.8", "0.5.9").ok());
  // A pre-release of a higher version is still newer than 0.5.8, while 0.5.8-rc.1 sorts before
  // 0.5.8 and is refused as a downgrade.
  EXPECT_TRUE(check_newer("0.5.8", "1.0.0-beta.1").ok());
  EXPECT_FALSE(check_newer("0.5.8", "0.5.8").ok());
  EXPECT_FALSE(check_newer("0.5.8", "0.5.7").ok());
  EXPECT_FALSE(check_newer("0.5.8", "0.5.8-rc.1").ok());
  EXPECT_FALSE(check_newer("0.5.8", "latest").ok());
}

std::string manifest_with_version(const std::string& version) {
  // The entry is filed under the running platform's key, so the version is the only part that
  // differs between the manifests.
  return R"({"version": ")" + version + R"(", "platforms": {")" + std::string(platform_key()) +
         R"(": {"url": "https://example.test/tollbrook", "signature": "sig"}}})";
}

// An unreadable version must fail the check, not read as "no newer version".
TEST(UpdateManifest, RefusesAVersionThatIsNotSemantic) {
  EXPECT_TRUE(parse_update_manifest(manifest_with_version("0.6.0")).ok());
  // A leading v is accepted, but a version of two parts is not.
  EXPECT_TRUE(parse_update_manifest(manifest_with_version("v0.6.0")).ok());
  EXPECT_FALSE(parse_update_manifest(manifest_with_version("latest")).ok());
  EXPECT_FALSE(parse_update_manifest(manifest_with_version("0.6")).ok());
}

}  // namespace
}  // namespace tollbrook::shell
