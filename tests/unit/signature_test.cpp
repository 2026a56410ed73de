#include "net/signature.hpp"

#include <gtest/gtest.h>

#include "../support/test_installers.hpp"

namespace quorbelin {
namespace {

class SignatureTest : public ::testing::Test {
 protected:
  test::TempFolder folder_;
  test::TestInstallers installers_{folder_.path};
  std::filesystem::path ca_ = test::test_pki() / "ca.pem";

  std::filesystem::path altered(const std::string& name, std::size_t from_end, char value) {
    std::string bytes = test::read_bytes(installers_.signed_file);
    bytes[bytes.size() - from_end] ^= value;
    test::write_bytes(folder_.path / name, bytes);
    return folder_.path / name;
  }
};

TEST_F(SignatureTest, ValidSignatureFromTrustedPublisherPasses) {
  auto by_ca = verify_authenticode(installers_.signed_file, ca_);
  EXPECT_TRUE(by_ca) << by_ca.error();
  // A publisher's own certificate in the trust store is trusted as well.
  auto by_publisher = verify_authenticode(installers_.signed_file, test::test_pki() / "signer.pem");
  EXPECT_TRUE(by_publisher) << by_publisher.error();
}

TEST_F(SignatureTest, EverythingElseFails) {
  std::string appended = test::read_bytes(installers_.signed_file) + "MORE";
  test::write_bytes(folder_.path / "appended.exe", appended);
  test::write_bytes(folder_.path / "page.html", "<h1>Not Found</h1>");
  struct Case {
    std::filesystem::path file;
    std::filesystem::path store;
    std::string why;
  } cases[] = {
      {installers_.unsigned_file, ca_, "the file is not signed"},
      {installers_.tampered_file, ca_, "the file does not match its signature"},
      {folder_.path / "appended.exe", ca_, "the file does not match its signature"},
      {altered("bad-signature.exe", 40, 0x5A), ca_, ""},
      {installers_.rogue_file, ca_, "untrusted publisher: "},
      {installers_.signed_file, test::test_pki() / "other-ca.pem", "untrusted publisher: "},
      {installers_.signed_file, folder_.path / "no-store.pem", "cannot load the trust store"},
      {folder_.path / "page.html", ca_, "not a PE file"},
      {folder_.path / "missing.exe", ca_, "cannot open "},
  };
  for (const auto& c : cases) {
    auto result = verify_authenticode(c.file, c.store);
    ASSERT_FALSE(result) << c.file << " with " << c.store;
    EXPECT_EQ(result.error().substr(0, c.why.size()), c.why) << result.error();
  }
}

}  // namespace
}  // namespace quorbelin
