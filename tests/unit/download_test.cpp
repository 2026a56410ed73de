#include "net/download.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/https_test_server.hpp"

namespace quorbelin {
namespace {

using std::chrono::milliseconds;
using test::Connection;
using test::HttpsTestServer;
using test::ReceivedRequest;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Progress reports, which the server's thread may wait for.
struct ProgressLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint32_t> reports;

  DownloadProgress callback() {
    return [this](std::uint32_t percent) {
      {
        std::lock_guard guard(lock);
        reports.push_back(percent);
      }
      changed.notify_all();
    };
  }
  bool wait_for_count(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10),
                            [&] { return reports.size() >= count; });
  }
  std::vector<std::uint32_t> all() {
    std::lock_guard guard(lock);
    return reports;
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  test::ScopedEnv ca_{"QUORBELIN_TLS_CA_FILE", (test::test_pki() / "ca.pem").string()};
  test::ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
  test::TempFolder folder_;
  ProgressLog progress_;
};

TEST(DownloadFileNameTest, LastPathSegmentStaysEncoded) {
  struct Case {
    std::string url;
    std::string result;  // the name, or the start of the error
  } cases[] = {
      {"https://host/a/setup.exe", "setup.exe"},
      {"https://host/a/My%20Setup.exe?x=1#part", "My%20Setup.exe"},
      {"https://host/%41%42%43", "%41%42%43"},
      {"https://host/a/b/../c.exe", "c.exe"},
      {"https://host/files/", "File name error"},
      {"https://host", "File name error"},
      {"https://host/a/..", "File name error"},
      {"not a url", "Url Parsing Error: "},
  };
  for (const auto& c : cases) {
    auto name = download_file_name(c.url);
    EXPECT_EQ(name ? *name : name.error().substr(0, c.result.size()), c.result) << c.url;
  }
}

TEST_F(DownloadTest, ReportsEachWholePercentOnceInSmallPieces) {
  std::string body(1000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  HttpsTestServer server([&](const ReceivedRequest&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    for (std::size_t piece = 0; piece < 100; ++piece) {
      // The next piece goes out once the client has taken this one in.
      if (!c.send(body.substr(piece * 10, 10)) || !progress_.wait_for_count(piece + 1)) return;
    }
  });
  auto saved =
      download_package(folder_.path, server.url("/dl/My%20Setup.exe"), progress_.callback());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, folder_.path / "My%20Setup.exe");
  EXPECT_EQ(read_file(*saved), body);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 1; i <= 100; ++i) expected.push_back(i);
  EXPECT_EQ(progress_.all(), expected);
  EXPECT_EQ(server.requests().at(0).method, "GET");
}

TEST_F(DownloadTest, FileOfTheDeclaredSizeIsKeptOtherSizesReplaced) {
  HttpsTestServer server([](const ReceivedRequest&, Connection& c) {
    c.send(test::http_reply(200, std::string(300, 'n')));
  });
  write_file(folder_.path / "same.exe", std::string(300, 'o'));
  auto same = download_package(folder_.path, server.url("/same.exe"), progress_.callback());
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(read_file(*same), std::string(300, 'o'));
  EXPECT_TRUE(progress_.all().empty());

  write_file(folder_.path / "other.exe", std::string(299, 'o'));
  auto other = download_package(folder_.path, server.url("/other.exe"), progress_.callback());
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(read_file(*other), std::string(300, 'n'));
}

TEST_F(DownloadTest, RepliesThatCannotBeSaved) {
  struct Case {
    std::string reply;
    std::string error;
    std::optional<std::string> left_on_disk;  // none: no file made
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "Error: File access error.", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'x'),
       "Fail downloading full package.", std::string(50, 'x')},
  };
  for (const auto& c : cases) {
    HttpsTestServer server([&](const ReceivedRequest&, Connection& conn) { conn.send(c.reply); });
    auto saved = download_package(folder_.path, server.url("/setup.exe"), progress_.callback());
    ASSERT_FALSE(saved) << c.error;
    EXPECT_EQ(saved.error(), c.error);
    auto target = folder_.path / "setup.exe";
    ASSERT_EQ(std::filesystem::exists(target), c.left_on_disk.has_value()) << c.error;
    if (c.left_on_disk) {
      EXPECT_EQ(read_file(target), *c.left_on_disk);
    }
    std::filesystem::remove(target);
  }
}

TEST_F(DownloadTest, WhateverBodyComesIsSavedAfterRedirects) {
  HttpsTestServer server([](const ReceivedRequest& request, Connection& c) {
    if (request.target == "/get/setup.exe") c.send(test::http_reply(302, "", {"Location: /gone"}));
    if (request.target == "/gone") c.send(test::http_reply(404, "<h1>Not Found</h1>"));
    if (request.target == "/empty.exe") c.send(test::http_reply(200, ""));
  });
  auto page = download_package(folder_.path, server.url("/get/setup.exe"), progress_.callback());
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(*page, folder_.path / "setup.exe");
  EXPECT_EQ(read_file(*page), "<h1>Not Found</h1>");
  EXPECT_EQ(progress_.all(), std::vector<std::uint32_t>{100});

  auto empty = download_package(folder_.path, server.url("/empty.exe"), progress_.callback());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(std::filesystem::file_size(*empty), 0u);
  EXPECT_EQ(progress_.all().size(), 1u);
}

TEST_F(DownloadTest, RequestFailuresAndLinksWithoutAName) {
  HttpsTestServer trusted(
      [](const ReceivedRequest&, Connection& c) { c.send(test::http_reply(200, "x")); });
  HttpsTestServer untrusted(
      [](const ReceivedRequest&, Connection& c) { c.send(test::http_reply(200, "x")); },
      "other-server");
  EXPECT_EQ(download_package(folder_.path, trusted.url("/files/"), {}).error(), "File name error");
  EXPECT_TRUE(trusted.requests().empty());
  auto tls = download_package(folder_.path, untrusted.url("/a.exe"), {});
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().rfind("Error: ", 0), 0u) << tls.error();
  EXPECT_FALSE(std::filesystem::exists(folder_.path / "a.exe"));
  auto folder_missing = download_package(folder_.path / "none", trusted.url("/a.exe"), {});
  ASSERT_FALSE(folder_missing);
  EXPECT_EQ(folder_missing.error().rfind("Error: ", 0), 0u) << folder_missing.error();
}

}  // namespace
}  // namespace quorbelin
