/*
 * Tests verify_authenticode, which checks a PE file's Authenticode signature against a PEM trust
 * store. It runs on installers built by TestInstallers and on variants made by editing their
 * bytes. The helpers read the signed installer, patch little-endian fields in its header or
 * certificate table, and save the result in a temp folder, while signed_by signs the unsigned
 * installer with a chosen test certificate and digest. Valid chains and stronger digests must
 * pass. Each malformed, tampered, padded, weakly hashed or wrongly authorized file must fail with
 * a given error prefix.
 */
#include "net/signature.hpp"

#include <gtest/gtest.h>

#include "../support/test_installers.hpp"

namespace quorbelin {
namespace {

// Where the tiny PE of the tests keeps the certificate table's directory entry.
constexpr std::size_t kTableDirectory = 0x44 + 20 + 96 + 4 * 8;

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Writes the least significant byte first, the byte order of PE fields.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint32_t get_le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Walks from the highest byte down, so the bytes 01 02 03 04 assemble into 0x04030201.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

class SignatureTest : public ::testing::Test {
 protected:
  test::TempFolder folder_;
  test::TestInstallers installers_{folder_.path};
  std::filesystem::path ca_ = test::test_pki() / "ca.pem";

  Status verify(const std::filesystem::path& file, const std::filesystem::path& store) {
    // The file is opened read-only and the trust store is passed as raw bytes.
    return verify_authenticode(test::open_read_only(file), test::read_bytes(store));
  }

  std::filesystem::path saved(const std::string& name, const std::string& bytes) {
    test::write_bytes(folder_.path / name, bytes);
    return folder_.path / name;
  }

  std::filesystem::path altered(const std::string& name, std::size_t from_end, char value) {
    std::string bytes = test::read_bytes(installers_.signed_file);
    // XORs one byte counted from the end. Because the certificate table must end the file, a byte
    // 40 from the end lies in the signature data.
    bytes[bytes.size() - from_end] ^= value;
    return saved(name, bytes);
  }

  // The signed file with `extra` appended inside its certificate table, which the file's
  // digest does not cover: the table grows by its size, and so does the entry when told.
  std::filesystem::path padded(const std::string& name, const std::string& extra,
                               bool entry_grows) {
    std::string bytes = test::read_bytes(installers_.signed_file);
    // The directory entry holds the table's file offset first, then its size.
    std::uint32_t table_at = get_le32(bytes, kTableDirectory);
    std::uint32_t table_size = get_le32(bytes, kTableDirectory + 4);
    put_le32(bytes, kTableDirectory + 4, table_size + static_cast<std::uint32_t>(extra.size()));
    if (entry_grows) {
      // The first 32-bit field of the table's entry is that entry's length.
      std::uint32_t length = get_le32(bytes, table_at);
      put_le32(bytes, table_at, length + static_cast<std::uint32_t>(extra.size()));
    }
    // The extra bytes go at the end of the file, which is also the end of the table.
    return saved(name, bytes + extra);
  }

  // The signed file whose pointer to the PE header leads past its end.
  std::filesystem::path far_header() {
    std::string bytes = test::read_bytes(installers_.signed_file);
    // Offset 0x3C of a PE file holds the file offset of the PE header, and 0xFFFFFF00 lies beyond
    // any of these files.
    put_le32(bytes, 0x3C, 0xFFFFFF00);
    return saved("far-header.exe", bytes);
  }

  std::filesystem::path signed_by(const std::string& signer, const std::string& digest) {
    auto out = folder_.path / (signer + "-" + digest + ".exe");
    if (!test::sign_pe(installers_.unsigned_file, out, signer, digest)) {
      // The path is still returned, so the caller's verify then fails as well.
      ADD_FAILURE() << "osslsigncode failed for " << signer;
    }
    return out;
  }
};

TEST_F(SignatureTest, ValidSignatureFromTrustedPublisherPasses) {
  auto by_ca = verify(installers_.signed_file, ca_);
  EXPECT_TRUE(by_ca) << by_ca.error();
  // A publisher's own certificate in the trust store is trusted as well.
  auto by_publisher = verify(installers_.signed_file, test::test_pki() / "signer.pem");
  EXPECT_TRUE(by_publisher) << by_publisher.error();
  // Under an intermediate CA for code signing, which the signature carries.
  auto intermediate = verify(signed_by("code-ca-signer", "sha256"), ca_);
  EXPECT_TRUE(intermediate) << intermediate.error();
  for (const char* digest : {"sha384", "sha512"}) {
    auto stronger = verify(signed_by("signer", digest), ca_);
    EXPECT_TRUE(stronger) << digest << ": " << stronger.error();
  }
}

TEST_F(SignatureTest, EverythingElseFails) {
  struct Case {
    std::filesystem::path file;
    std::filesystem::path store;
    std::string why;
  } cases[] = {
      {installers_.unsigned_file, ca_, "the file is not signed"},
      {installers_.tampered_file, ca_, "the file does not match its signature"},
      {saved("appended.exe", test::read_bytes(installers_.signed_file) + "MORE"), ca_,
       "bad certificate table: it must end the file"},
      {altered("bad-signature.exe", 40, 0x5A), ca_, ""},
      {installers_.rogue_file, ca_, "untrusted publisher: "},
      {installers_.signed_file, test::test_pki() / "other-ca.pem", "untrusted publisher: "},
      {installers_.signed_file, folder_.path / "no-store.pem", "cannot load the trust store"},
      {saved("page.html", "<h1>Not Found</h1>"), ca_, "not a PE file"},
      {far_header(), ca_, "not a PE file"},
      {folder_.path / "missing.exe", ca_, "cannot read the file: "},
  };
  for (const auto& c : cases) {
    auto result = verify(c.file, c.store);
    ASSERT_FALSE(result) << c.file << " with " << c.store;
    // The error must start with `why`, and the empty `why` accepts any error.
    EXPECT_EQ(result.error().substr(0, c.why.size()), c.why) << result.error();
  }
}

TEST_F(SignatureTest, NothingMayHideInTheCertificateTable) {
  struct Case {
    std::filesystem::path file;
    std::string why;
  } cases[] = {
      {padded("table-only.exe", "HIDDEN!!", false), "bad certificate entry"},
      {padded("entry-too.exe", "HIDDEN!!", true), "bad certificate entry: extra data"},
      {padded("zeros.exe", std::string(8, '\0'), true), "bad certificate entry: extra data"},
      {padded("unaligned.exe", "HIDDEN", true), "bad certificate entry"},
      // Refused before it is read: a table is never read in bulk.
      {padded("huge-table.exe", std::string(2 << 20, '\0'), true),
       "bad certificate table: too large"},
  };
  for (const auto& c : cases) {
    auto result = verify(c.file, ca_);
    ASSERT_FALSE(result) << c.file;
    EXPECT_EQ(result.error().substr(0, c.why.size()), c.why) << result.error();
  }
}

TEST_F(SignatureTest, WeakDigestsAndSignersNotForCodeSigningFail) {
  struct Case {
    std::string signer, digest, why;
  } cases[] = {
      {"signer", "sha1", "unsupported digest algorithm"},
      {"no-eku-signer", "sha256", "the certificate is not for code signing"},
      {"no-digsig-signer", "sha256", "the certificate's key is not for signatures"},
      // An issuer limited to web servers cannot vouch for code.
      {"web-ca-signer", "sha256", "untrusted publisher: an issuer is not for code signing"},
  };
  for (const auto& c : cases) {
    auto result = verify(signed_by(c.signer, c.digest), ca_);
    ASSERT_FALSE(result) << c.signer << " " << c.digest;
    // These errors must match exactly: a SHA-1 digest, a signer lacking the code-signing purpose
    // or the digital-signature key usage, and a chain through a web-only issuer.
    EXPECT_EQ(result.error(), c.why);
  }
}

}  // namespace
}  // namespace quorbelin
