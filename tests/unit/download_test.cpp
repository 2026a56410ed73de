#include "net/download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../support/https_test_server.hpp"
#include "../support/plain_listener.hpp"
#include "../support/test_installers.hpp"
#include "platform/fake/process_fake.hpp"

namespace quorbelin {
namespace {

using std::chrono::milliseconds;
using test::Connection;
using test::HttpsTestServer;
using test::ReceivedRequest;

// Reads the whole file as raw bytes. A missing file gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  // Truncates any existing file and writes the bytes unchanged.
  std::ofstream(path, std::ios::binary) << text;
}

// Progress reports, which the server's thread may wait for.
struct ProgressLog {
  // Guards reports, which the download's thread writes while the server's thread and the test
  // read.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint32_t> reports;

  // The callback captures this, so the log must outlive the download. It notifies after releasing
  // the lock, so a waiter can take the lock at once.
  DownloadProgress callback() {
    return [this](std::uint32_t percent) {
      {
        std::lock_guard guard(lock);
        reports.push_back(percent);
      }
      changed.notify_all();
    };
  }
  // Answers false once 10 s pass without enough reports, which lets the server stop sending rather
  // than hang.
  bool wait_for_count(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10),
                            [&] { return reports.size() >= count; });
  }
  // Answers a copy taken under the lock.
  std::vector<std::uint32_t> all() {
    std::lock_guard guard(lock);
    return reports;
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  // Names the test CA so that the test servers' certificates are accepted.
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
    // A success is compared whole. A failure is compared only on its first c.result.size()
    // characters, so "not a url" only needs the error's start to match.
    EXPECT_EQ(name ? *name : name.error().substr(0, c.result.size()), c.result) << c.url;
  }
}

TEST_F(DownloadTest, ReportsEachWholePercentOnceInSmallPieces) {
  // 1000 bytes in 100 pieces of 10 make each piece exactly one percent, so the reports must be 1
  // to 100, each once.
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
  // The saved name keeps the %20 as sent in the URL.
  EXPECT_EQ(saved->path, folder_.path / "My%20Setup.exe");
  EXPECT_EQ(read_file(saved->path), body);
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
  // The existing file has the declared 300 bytes, so it is kept, no body is written and no
  // progress is reported.
  auto same = download_package(folder_.path, server.url("/same.exe"), progress_.callback());
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(read_file(same->path), std::string(300, 'o'));
  EXPECT_TRUE(progress_.all().empty());

  // At 299 bytes the file differs from the declared size, so the download replaces it.
  write_file(folder_.path / "other.exe", std::string(299, 'o'));
  auto other = download_package(folder_.path, server.url("/other.exe"), progress_.callback());
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(read_file(other->path), std::string(300, 'n'));
}

TEST_F(DownloadTest, LinksAndOtherUsersFilesAreReplacedNeverFollowed) {
  HttpsTestServer server([](const ReceivedRequest&, Connection& c) {
    c.send(test::http_reply(200, std::string(300, 'n')));
  });
  test::TempFolder elsewhere;
  auto outside = elsewhere.path / "outside.exe";
  // With 300 bytes the link's target has the declared size, so it would count as already
  // downloaded if the link were followed. With 10 bytes it would be overwritten through the link.
  for (std::size_t size : {300, 10}) {  // the declared size and another
    SCOPED_TRACE(size);
    write_file(outside, std::string(size, 'o'));
    std::filesystem::create_symlink(outside, folder_.path / "link.exe");
    auto saved = download_package(folder_.path, server.url("/link.exe"), {});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(std::filesystem::is_symlink(saved->path));
    EXPECT_EQ(read_file(saved->path), std::string(300, 'n'));
    EXPECT_EQ(read_file(outside), std::string(size, 'o'));
    std::filesystem::remove(saved->path);
  }
  write_file(folder_.path / "theirs.exe", std::string(300, 'o'));
  // Gives the file to a uid other than the test's own, which needs root; otherwise the rest of the
  // test is skipped.
  if (::chown((folder_.path / "theirs.exe").c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  auto theirs = download_package(folder_.path, server.url("/theirs.exe"), {});
  ASSERT_TRUE(theirs) << theirs.error();
  EXPECT_EQ(read_file(theirs->path), std::string(300, 'n'));
  struct stat info {};
  ASSERT_EQ(::stat(theirs->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  // The replacement belongs to the effective user and has mode 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// What is checked and started is the downloaded file itself, whatever is put at its path
// after the download: a copy swapped in there is neither checked nor run.
TEST_F(DownloadTest, WhatStartsIsWhatWasCheckedWhateverIsSwappedIn) {
  test::TestInstallers installers(folder_.path);
  test::ScopedEnv trust("QUORBELIN_INSTALLER_TRUST_STORE", (test::test_pki() / "ca.pem").string());
  test::TempFolder downloads;
  platform::fake::reset_process_fake();
  HttpsTestServer server([&](const ReceivedRequest& request, Connection& c) {
    // Any target other than /signed.exe gets the unsigned installer.
    auto file = request.target == "/signed.exe" ? installers.signed_file : installers.unsigned_file;
    c.send(test::http_reply(200, test::read_bytes(file)));
  });
  struct Case {
    std::string link;
    std::filesystem::path swapped_in;
    bool starts;
  } cases[] = {
      {"/signed.exe", installers.unsigned_file, true},
      {"/unsigned.exe", installers.signed_file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    platform::fake::reset_process_fake();
    auto saved = download_package(downloads.path, server.url(c.link), {});
    ASSERT_TRUE(saved) << saved.error();
    auto swapped = downloads.path / "swapped";
    std::filesystem::copy_file(c.swapped_in, swapped);
    // rename swaps a new file in under the saved path after the download. The file that
    // download_package opened is a separate file, which the swap leaves as it was.
    std::filesystem::rename(swapped, saved->path);

    // Only the signed download starts, whatever was swapped in. The fake records the signed file's
    // bytes as the content, although the path now holds the unsigned copy.
    EXPECT_EQ(bool(start_signed_installer(*saved)), c.starts);
    auto started = platform::fake::started_processes();
    ASSERT_EQ(started.size(), c.starts ? 1u : 0u);
    if (c.starts) {
      EXPECT_EQ(started[0].program, saved->path);
      EXPECT_EQ(started[0].content, test::read_bytes(installers.signed_file));
    }
    // The swapped-in copy itself stays at the path and is not overwritten.
    EXPECT_EQ(read_file(saved->path), test::read_bytes(c.swapped_in));
  }
}

// A trust store that another user could have changed (a folder of the way that others may
// write) could vouch for any installer: nothing starts.
TEST_F(DownloadTest, ATrustStoreOthersCouldChangeStartsNothing) {
  test::TestInstallers installers(folder_.path);
  auto shared = folder_.path / "shared";
  std::filesystem::create_directory(shared);
  std::filesystem::copy_file(test::test_pki() / "ca.pem", shared / "ca.pem");
  test::ScopedEnv trust("QUORBELIN_INSTALLER_TRUST_STORE", (shared / "ca.pem").string());
  for (int folder_mode : {0755, 0775}) {
    ::chmod(shared.c_str(), static_cast<mode_t>(folder_mode));
    platform::fake::reset_process_fake();
    auto started = start_signed_installer(
        {installers.signed_file, test::open_read_only(installers.signed_file)});
    EXPECT_EQ(bool(started), folder_mode == 0755) << (started ? "" : started.error());
    EXPECT_EQ(platform::fake::started_processes().size(), folder_mode == 0755 ? 1u : 0u);
    if (!started) {
      EXPECT_EQ(started.error(), "Refused " + (shared / "ca.pem").string() +
                                     ": other users can write the folder " + shared.string() +
                                     " (chmod go-w " + shared.string() + ")");
    }
  }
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

// A body announced larger than the limit is refused before anything is written; a transfer
// that stops moving, before its head or inside its body, ends after the stall time.
TEST_F(DownloadTest, OversizedAndStalledTransfersEnd) {
  // A 1000-byte limit and a 1 s stall time.
  constexpr DownloadLimits small{1000, std::chrono::seconds(1)};
  const std::string too_large = "Error: The file is larger than the limit of ";
  const std::string stalled = "Error: Operation too slow";
  struct Case {
    std::string name;
    DownloadLimits limits;
    std::string reply;  // sent before the server holds the connection silent
    std::string error;  // its start; empty: saved
    std::optional<std::string> left_on_disk;
  } cases[] = {
      {"over", small, test::http_reply(200, std::string(1001, 'x')), too_large + "1000 bytes",
       std::nullopt},
      {"at-limit", small, test::http_reply(200, std::string(1000, 'x')), "",
       std::string(1000, 'x')},
      // The program's own limit, from the announcement alone.
      {"huge",
       {},
       "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n" + std::string(9, 'x'),
       too_large + std::to_string(kMaxDownloadBytes) + " bytes",
       std::nullopt},
      {"stalls-in-body", small, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nab", stalled, "ab"},
      {"stalls-before-head", small, "", stalled, std::nullopt},
  };
  HttpsTestServer server([&](const ReceivedRequest& request, Connection& c) {
    // Serves only the case whose name matches the request target.
    for (const auto& each : cases) {
      if (request.target != "/" + each.name + ".exe") continue;
      c.send(each.reply);
      c.pause(std::chrono::seconds(60));  // until the client gives up, or the test ends
    }
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = download_package(folder_.path, server.url("/" + c.name + ".exe"), {}, c.limits);
    if (c.error.empty()) {
      EXPECT_TRUE(saved) << saved.error();
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().substr(0, c.error.size()), c.error) << saved.error();
    }
    auto target = folder_.path / (c.name + ".exe");
    EXPECT_EQ(std::filesystem::exists(target), c.left_on_disk.has_value());
    if (c.left_on_disk) {
      EXPECT_EQ(read_file(target), *c.left_on_disk);
    }
  }
}

// A port that takes the connection and never answers the TLS handshake: the stall time ends
// it, not libcurl's connect limit of five minutes (which alone would pass the test late).
TEST_F(DownloadTest, AHandshakeThatNeverEndsFailsAfterTheStallTime) {
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(silent, 4), 0);  // the kernel completes the connection; nobody reads
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
  std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/a.exe";
  auto started = std::chrono::steady_clock::now();
  // Keeps the byte limit but sets a 1 s stall time. Nothing past the TCP connection ever arrives.
  auto saved =
      download_package(folder_.path, url, {}, {kMaxDownloadBytes, std::chrono::seconds(1)});
  auto took = std::chrono::steady_clock::now() - started;
  ::close(silent);
  EXPECT_LT(took, std::chrono::minutes(1));
  ASSERT_FALSE(saved);
  // Only the "Error: " start is checked, since the wording of the TLS failure is not compared.
  EXPECT_EQ(saved.error().rfind("Error: ", 0), 0u) << saved.error();
  EXPECT_FALSE(std::filesystem::exists(folder_.path / "a.exe"));
}

// Only a success is saved, also after a redirect: an error page with its length is refused
// with its status before anything is written, and a file of that length already there is not
// taken for it.
TEST_F(DownloadTest, OnlyASuccessIsSavedWhateverTheBody) {
  const std::string page = "<h1>Not Found</h1>";
  HttpsTestServer server([&](const ReceivedRequest& request, Connection& c) {
    // The redirect leads to a 404, and that final status is the one reported.
    if (request.target == "/get/setup.exe") c.send(test::http_reply(302, "", {"Location: /gone"}));
    if (request.target == "/gone" || request.target == "/kept.exe")
      c.send(test::http_reply(404, page));
    if (request.target == "/error.exe") c.send(test::http_reply(500, page));
    // A 301 that has a body but no Location is refused with its status rather than followed.
    if (request.target == "/moved.exe") c.send(test::http_reply(301, page));
    // 203 is a success, so the error page is saved as the file.
    if (request.target == "/other.exe") c.send(test::http_reply(203, page));
    if (request.target == "/empty.exe") c.send(test::http_reply(200, ""));
  });
  // This file has exactly the error page's length, so a size match alone would keep it for the
  // 404.
  write_file(folder_.path / "kept.exe", std::string(page.size(), 'o'));
  struct Case {
    std::string link;
    std::string file;
    int refused_status;  // 0: saved
  } cases[] = {
      {"/get/setup.exe", "setup.exe", 404}, {"/kept.exe", "kept.exe", 404},
      {"/error.exe", "error.exe", 500},     {"/moved.exe", "moved.exe", 301},
      {"/other.exe", "other.exe", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto saved = download_package(folder_.path, server.url(c.link), {});
    auto target = folder_.path / c.file;
    if (c.refused_status) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(),
                "Error: The server answered with status " + std::to_string(c.refused_status));
      // After a refusal only kept.exe exists, because it was there before; no refused reply
      // creates a file.
      EXPECT_EQ(std::filesystem::exists(target), c.file == "kept.exe");
    } else {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(read_file(target), page);
    }
  }
  EXPECT_EQ(read_file(folder_.path / "kept.exe"), std::string(page.size(), 'o'));

  // An empty 200 reply saves a zero-byte file and reports no progress.
  auto empty = download_package(folder_.path, server.url("/empty.exe"), progress_.callback());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(std::filesystem::file_size(empty->path), 0u);
  EXPECT_TRUE(progress_.all().empty());
}

// A server that sends a byte every 100 ms never trips the stall limit, in the head or in the
// body, yet it ends at the rate floor once the grace time is over; a slow transfer above the
// floor is saved. The server gives up after 30 s, so a missing floor fails on the reason.
TEST_F(DownloadTest, DrippingTransfersEndAtTheRateFloor) {
  const DownloadLimits limits{
      kMaxDownloadBytes, kDownloadStallTime, {100, std::chrono::seconds(1)}};
  const std::string slow = "Error: Slower than 100 bytes a second on average after 1 s";
  const std::string steady_body(2000, 's');
  // Sends one byte every 100 ms, that is 10 bytes a second. The gaps never reach the stall time,
  // but the rate stays far below the floor. The drip stops after 300 bytes, about 30 s, or at the
  // first failed send.
  auto drip = [](Connection& c, const std::string& head, char byte) {
    c.send(head);
    for (int i = 0; i < 300 && c.send(std::string(1, byte)); ++i) c.pause(milliseconds(100));
  };
  HttpsTestServer server([&](const ReceivedRequest& request, Connection& c) {
    if (request.target == "/in-body.exe")
      drip(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 'x');
    // The head never ends, because the header line keeps growing and no blank line follows.
    if (request.target == "/in-head.exe") drip(c, "HTTP/1.1 200 OK\r\nX-Drip: ", 'a');
    if (request.target == "/steady.exe") {
      // 20 bytes every 20 ms: ten times the floor.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n");
      for (std::size_t at = 0; at < steady_body.size() && c.send(steady_body.substr(at, 20));
           at += 20) {
        c.pause(milliseconds(20));
      }
    }
  });
  struct Case {
    std::string name;
    bool saved;
  } cases[] = {{"in-body", false}, {"in-head", false}, {"steady", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = download_package(folder_.path, server.url("/" + c.name + ".exe"), {}, limits);
    if (c.saved) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(read_file(saved->path), steady_body);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), slow);
    }
  }
  // The head was never complete, so no file was made for in-head.
  EXPECT_FALSE(std::filesystem::exists(folder_.path / "in-head.exe"));
}

TEST_F(DownloadTest, RequestFailuresAndLinksWithoutAName) {
  HttpsTestServer trusted(
      [](const ReceivedRequest&, Connection& c) { c.send(test::http_reply(200, "x")); });
  HttpsTestServer untrusted(
      [](const ReceivedRequest&, Connection& c) { c.send(test::http_reply(200, "x")); },
      "other-server");
  EXPECT_EQ(download_package(folder_.path, trusted.url("/files/"), {}).error(), "File name error");
  // A link with no file name fails before any request is sent.
  EXPECT_TRUE(trusted.requests().empty());
  auto tls = download_package(folder_.path, untrusted.url("/a.exe"), {});
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().rfind("Error: ", 0), 0u) << tls.error();
  EXPECT_FALSE(std::filesystem::exists(folder_.path / "a.exe"));
  // No folder, or none at all: nothing is saved, also not in the working folder.
  for (const auto& folder : {folder_.path / "none", std::filesystem::path()}) {
    // A missing folder and an empty path both fail. The empty path must not fall back to the
    // working folder.
    auto missing = download_package(folder, trusted.url("/a.exe"), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("Error: ", 0), 0u) << missing.error();
  }
  EXPECT_FALSE(std::filesystem::exists("a.exe"));
}

TEST_F(DownloadTest, OnlyHttpsIsFetchedAndFollowed) {
  test::PlainListener plain;
  auto clear = download_package(folder_.path, plain.url("/setup.exe"), {});
  // A plain http address is refused before any connection is made.
  EXPECT_EQ(clear.error(), "Error: Not an https address: " + plain.url("/setup.exe"));

  HttpsTestServer other(
      [](const ReceivedRequest&, Connection& c) { c.send(test::http_reply(200, "elsewhere")); });
  HttpsTestServer server([&](const ReceivedRequest& request, Connection& c) {
    if (request.target == "/to-http/setup.exe")
      c.send(test::http_reply(302, "", {"Location: " + plain.url("/setup.exe")}));
    if (request.target == "/to-other/setup.exe")
      c.send(test::http_reply(302, "", {"Location: " + other.url("/setup.exe")}));
  });
  auto to_http = download_package(folder_.path, server.url("/to-http/setup.exe"), {});
  ASSERT_FALSE(to_http);
  EXPECT_EQ(to_http.error().rfind("Error: Redirect refused: ", 0), 0u) << to_http.error();
  // The redirect to http is refused without ever connecting to the plain listener.
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.path / "setup.exe"));

  auto to_other = download_package(folder_.path, server.url("/to-other/setup.exe"), {});
  // A redirect to another https server is followed, and that server's body is saved.
  ASSERT_TRUE(to_other) << to_other.error();
  EXPECT_EQ(read_file(to_other->path), "elsewhere");
}

}  // namespace
}  // namespace quorbelin
