/*
 * Tests read_update_offer, which turns a version-check payload into an offer holding a version
 * name and three download links, along with is_current_version and version_check_url. offer_with
 * builds a complete payload and replaces one member, so each case varies only that member.
 */
#include "ui/software_about.hpp"

#include <gtest/gtest.h>

#include "../support/https_test_server.hpp"

namespace quorbelin {
namespace {

nlohmann::json offer_with(const char* member, nlohmann::json value) {
  nlohmann::json payload = {{"version_name", "V2.3.1.0"},
                            {"io_map", {{"a", 1}}},
                            {"full_download_link", "https://h/setup.exe"},
                            {"process_download_link", "https://h/p"},
                            {"map_download_link", "https://h/m"}};
  if (member) payload[member] = std::move(value);
  return payload;
}

TEST(UpdateOfferTest, EveryMemberPresentAndNotEmpty) {
  auto offer = read_update_offer(offer_with(nullptr, nullptr));
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->version_name, "V2.3.1.0");
  EXPECT_EQ(offer->full_download_link, "https://h/setup.exe");
  EXPECT_EQ(offer->process_download_link, "https://h/p");
  EXPECT_EQ(offer->map_download_link, "https://h/m");
  // A version name that is not a string keeps its JSON text, so 7 becomes "7".
  EXPECT_EQ(read_update_offer(offer_with("version_name", 7))->version_name, "7");
  EXPECT_TRUE(read_update_offer(offer_with("io_map", true)));

  // Each falsy JSON value counts as empty, so both io_map and a link are refused when they are
  // null, "", zero, false or an empty container.
  for (auto empty :
       {nlohmann::json(nullptr), nlohmann::json(""), nlohmann::json(0), nlohmann::json(0.0),
        nlohmann::json(false), nlohmann::json::array(), nlohmann::json::object()}) {
    EXPECT_FALSE(read_update_offer(offer_with("io_map", empty))) << empty.dump();
    EXPECT_FALSE(read_update_offer(offer_with("map_download_link", empty))) << empty.dump();
  }
  auto missing = offer_with(nullptr, nullptr);
  missing.erase("process_download_link");
  EXPECT_FALSE(read_update_offer(missing));
  EXPECT_FALSE(read_update_offer(nlohmann::json::array({1})));
  EXPECT_FALSE(read_update_offer("V2.3.1.0"));
}

TEST(UpdateOfferTest, VersionComparedIgnoringCaseOnly) {
  EXPECT_TRUE(is_current_version("V2.3.2.0"));
  EXPECT_TRUE(is_current_version("v2.3.2.0"));
  // Only case is ignored, so a trailing space makes it a different version.
  EXPECT_FALSE(is_current_version("V2.3.2.0 "));
  EXPECT_FALSE(is_current_version("V2.3.1.0"));
  EXPECT_FALSE(is_current_version("V2.3.3.0"));
}

TEST(UpdateOfferTest, VersionCheckUrlUsesPort9111) {
  test::ScopedEnv base("QUORBELIN_SERVICE_BASE_ADDRESS", "https://updates.example");
  // With no QUORBELIN_SERVICE_PORT set, the port defaults to 9111, and setting it replaces that
  // port in the address.
  EXPECT_EQ(*version_check_url(),
            "https://updates.example:9111/apis/version-checker/last_version.js");
  test::ScopedEnv port("QUORBELIN_SERVICE_PORT", "19111");
  EXPECT_EQ(*version_check_url(),
            "https://updates.example:19111/apis/version-checker/last_version.js");
}

}  // namespace
}  // namespace quorbelin
