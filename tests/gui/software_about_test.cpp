// gtest and the program's headers before the toolkit's (see gui_harness.hpp).
#include "ui/software_about.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <list>
#include <vector>

#include "../support/test_installers.hpp"
#include "gui_harness.hpp"
#include "net/server_api.hpp"
#include "platform/fake/process_fake.hpp"
#include "ui/splash_screen.hpp"

// The About window's update feature against a local HTTPS service. The tests of one process
// share the one About window, so they run in this order and each leaves it idle, except the
// last, which leaves its button inactive for good as the program does.

namespace quorbelin {
namespace {

using test::Connection;
using test::ReceivedRequest;

// A door the server's reply waits at until the test opens it.
struct Gate {
  // Guards the open flag, so a release on the test thread is seen by the server thread waiting on
  // it.
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  // The flag is set under the lock, and all waiters are woken only after the lock is let go.
  void release() {
    {
      std::lock_guard guard(lock);
      open = true;
    }
    opened.notify_all();
  }
  // Shuts the gate again before reuse, so the next wait blocks until the next release.
  void close() {
    std::lock_guard guard(lock);
    open = false;
  }
  // Returns once the gate is open, or after 20 seconds at most, so a server thread is never held
  // forever when a test fails before its release.
  void wait() {
    std::unique_lock guard(lock);
    opened.wait_for(guard, std::chrono::seconds(20), [this] { return open; });
  }
};

// Builds the service's success reply as JSON text. Only the version and the full download link
// vary; the other payload fields are fixed.
std::string offer(const std::string& version, const std::string& link) {
  nlohmann::json payload = {{"version_name", version},
                            {"io_map", {{"k", "v"}}},
                            {"full_download_link", link},
                            {"process_download_link", "https://127.0.0.1/p"},
                            {"map_download_link", "https://127.0.0.1/m"}};
  return nlohmann::json{{"respond", "success"}, {"payload", payload}}.dump();
}

class AboutTest : public testing::GuiTest {
 protected:
  // Order matters here: the installers are made inside the downloads folder, so that folder comes
  // first. The runtime folder gets owner-only permissions, and the download test later checks the
  // private folder made inside it for the same.
  void SetUp() override {
    GuiTest::SetUp();
    downloads_.emplace();
    installers_.emplace(downloads_->path);
    std::filesystem::create_directory(downloads_->path / "runtime");
    std::filesystem::permissions(downloads_->path / "runtime", std::filesystem::perms::owner_all);
    // A std::list never moves its elements when more are added, so each entry stays where it was
    // built until TearDown clears the list.
    variables_.emplace_back("XDG_RUNTIME_DIR", (downloads_->path / "runtime").string());
    variables_.emplace_back("QUORBELIN_TLS_CA_FILE", (test::test_pki() / "ca.pem").string());
    variables_.emplace_back("QUORBELIN_INSTALLER_TRUST_STORE",
                            (test::test_pki() / "ca.pem").string());
    // Sixty-four 't' characters; the download test expects exactly this value in the first request
    // body, after "token=".
    variables_.emplace_back("QUORBELIN_SERVICE_ACCESS_TOKEN", std::string(64, 't'));
    variables_.emplace_back("QUORBELIN_SERVICE_BASE_ADDRESS", "https://127.0.0.1");
    // Keeps requests to the local server from going through any proxy set in the environment.
    variables_.emplace_back("no_proxy", "127.0.0.1");
    platform::fake::reset_process_fake();
  }
  // The server is reset first, while the variables, gates and installers its handlers use are
  // still in place.
  void TearDown() override {
    server_.reset();
    variables_.clear();
    GuiTest::TearDown();
  }

  // Builds or shows the window on the toolkit thread and waits for that task to finish. It then
  // returns a copy of the shared window's handles; tests compare its window pointer to see whether
  // the same window was reused.
  AboutWindow open_about() {
    auto posted = testing::post_task(build_about_window);
    posted.get();
    auto about = about_window();
    EXPECT_TRUE(about && about->window->shown());
    return *about;
  }

  // A label may be null; it reads as an empty string, as before any check has run.
  static std::string status(const AboutWindow& about) {
    return about.controls.status_label->label() ? about.controls.status_label->label() : "";
  }
  // Read under the state's own lock, because the download thread also writes this value.
  static UpdateState state(const AboutWindow& about) {
    std::lock_guard guard(about.controls.update_state->lock);
    return about.controls.update_state->value;
  }
  // Clicks 120 and 40 pixels past the button's expected corner (410, 475); the first test checks
  // that the button's x is 410.
  static void click_button(const AboutWindow& about) {
    testing::click(about.window, 410 + 120, 475 + 40);
  }
  // Waits until the status reads the text and the state has followed (it is set last).
  bool wait_for_status(const AboutWindow& about, const std::string& text,
                       UpdateState expected = UpdateState::idle) {
    // Waiting on the state too matters: the status text can show before the state changes, and the
    // next click depends on the state.
    bool reached =
        testing::pump_until([&] { return status(about) == text && state(about) == expected; }, 20);
    if (!reached) ADD_FAILURE() << "status: " << status(about) << ", state " << int(state(about));
    return reached;
  }

  std::optional<test::TempFolder> downloads_;
  std::optional<test::TestInstallers> installers_;
  Gate version_gate_, download_gate_;
  std::optional<test::HttpsTestServer> server_;
  std::list<test::ScopedEnv> variables_;
};

// Only the first build in a process can be tested, because every later test reuses the window it
// makes.
TEST_F(AboutTest, BuildIsAbandonedWithoutItsPicturesAndTriedAgain) {
  if (about_window()) GTEST_SKIP() << "the window was built by an earlier test";
  // With the background picture moved out of images/, the build gives no window; after the picture
  // is put back, a missing logo does the same. The window appears only once both are present
  // again.
  std::filesystem::rename(folder() / "images/formbg.png", folder() / "formbg.png");
  testing::post_task(build_about_window).get();
  EXPECT_FALSE(about_window());
  std::filesystem::rename(folder() / "formbg.png", folder() / "images/formbg.png");
  remove_image("logo-about.png");
  testing::post_task(build_about_window).get();
  EXPECT_FALSE(about_window());
  std::filesystem::copy(testing::source_images() / "logo-about.png", folder() / "images");

  AboutWindow about = open_about();
  EXPECT_EQ(about.window->w(), 800);
  EXPECT_EQ(about.window->h(), 681);
  EXPECT_EQ(about.window->x(), (Fl::w() - 800) / 2);
  EXPECT_STREQ(about.window->label(), "Quorbelin | About");
  EXPECT_EQ(status(about), "");
  EXPECT_STREQ(about.controls.check_updates_button->label(), "Check Updates");
  EXPECT_TRUE(about.controls.check_updates_button->active());
  // 155 + 30 + 106 + 30 + 30 = 351.
  EXPECT_EQ(about.controls.status_label->y(), 155 + 30 + 106 + 30 + 30);
  EXPECT_EQ(about.controls.status_label->labelfont(), FL_HELVETICA);
  EXPECT_EQ(about.controls.check_updates_button->x(), 410);
  // A second request shows the same window.
  open_about();
  EXPECT_EQ(about_window()->window, about.window);
  testing::screenshot("about-idle");
}

TEST_F(AboutTest, CheckOffersUpdateThenDownloadsVerifiesAndStarts) {
  // The reference capture lets the handler see this value, which is assigned after the server
  // exists but before the click that sends the first request.
  std::string link;  // set before the first request, once the port is known
  server_.emplace([&](const ReceivedRequest& request, Connection& c) {
    // The check reply waits at the version gate, so the test can see the checking state before any
    // answer arrives.
    if (request.target == kVersionCheckPath) {
      version_gate_.wait();
      c.send(test::json_reply(offer("V2.3.1.0", link)));
    } else if (request.target == "/files/Quorbelin%20Setup.exe") {
      std::string bytes = test::read_bytes(installers_->signed_file);
      std::string reply = test::http_reply(200, bytes);
      // All but the last 700 bytes are sent, then the handler waits at the download gate. The
      // download stays in progress until the test has seen the "Downloading  " status.
      c.send(reply.substr(0, reply.size() - 700));
      download_gate_.wait();
      c.send(reply.substr(reply.size() - 700));
    }
  });
  link = server_->url("/files/Quorbelin%20Setup.exe");
  variables_.emplace_back("QUORBELIN_SERVICE_PORT", std::to_string(server_->port()));

  AboutWindow about = open_about();
  ASSERT_EQ(state(about), UpdateState::idle);
  click_button(about);
  EXPECT_EQ(status(about), "Checking please wait...");
  EXPECT_FALSE(about.controls.check_updates_button->active());
  EXPECT_EQ(state(about), UpdateState::checking);
  // The handler is called directly, as if a click got through the inactive button, and the state
  // must stay at checking.
  on_check_updates(about.controls);  // a click that reaches the handler changes nothing
  EXPECT_EQ(state(about), UpdateState::checking);

  version_gate_.release();
  ASSERT_TRUE(
      wait_for_status(about, "Install latest version V2.3.1.0", UpdateState::update_available));
  EXPECT_STREQ(about.controls.check_updates_button->label(), "Install");
  EXPECT_TRUE(about.controls.check_updates_button->active());
  EXPECT_EQ(state(about), UpdateState::update_available);
  testing::screenshot("about-update-available");

  // Hidden and shown again, the window keeps its offer.
  about.window->hide();
  open_about();
  EXPECT_EQ(status(about), "Install latest version V2.3.1.0");

  click_button(about);
  EXPECT_EQ(state(about), UpdateState::downloading);
  EXPECT_FALSE(about.controls.check_updates_button->active());
  // rfind with position 0 only matches at the start, so this is a prefix test; the rest of the
  // status varies with progress.
  ASSERT_TRUE(testing::pump_until([&] { return status(about).rfind("Downloading  ", 0) == 0; }));
  testing::screenshot("about-downloading");
  download_gate_.release();
  ASSERT_TRUE(wait_for_status(about, "Installing ..."));
  EXPECT_STREQ(about.controls.check_updates_button->label(), "Check Updates");
  EXPECT_TRUE(about.controls.check_updates_button->active());
  EXPECT_EQ(state(about), UpdateState::idle);

  auto started = platform::fake::started_processes();
  ASSERT_EQ(started.size(), 1u);
  auto private_folder = downloads_->path / "runtime" / "quorbelin-downloads";
  // The file name keeps the link's %20 as it is, so the saved name is taken from the link without
  // decoding.
  auto saved = private_folder / "Quorbelin%20Setup.exe";
  EXPECT_EQ(started[0].program, saved);
  EXPECT_EQ(started[0].content, test::read_bytes(installers_->signed_file));
  EXPECT_EQ(test::read_bytes(saved), test::read_bytes(installers_->signed_file));
  EXPECT_EQ(std::filesystem::status(private_folder).permissions(),
            std::filesystem::perms::owner_all);
  // Exactly two requests: the version check and the one download.
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "token=" + std::string(64, 't'));
}

TEST_F(AboutTest, FailuresSayPleaseTryAgainAndStartNothing) {
  // The reply text is changed by the test thread and read by the server thread, so both sides take
  // this mutex.
  std::mutex lock;
  std::string version_reply;
  auto set_version_reply = [&](std::string reply) {
    std::lock_guard guard(lock);
    version_reply = std::move(reply);
  };
  // Each target is tested on its own. "/files/" matches none of them and gets no reply, so that
  // case fails for lack of an answer.
  server_.emplace([&](const ReceivedRequest& request, Connection& c) {
    if (request.target == kVersionCheckPath) {
      std::lock_guard guard(lock);
      c.send(test::json_reply(version_reply));
    }
    if (request.target == "/tampered.exe") {
      c.send(test::http_reply(200, test::read_bytes(installers_->tampered_file)));
    }
    if (request.target == "/unsigned.exe") {
      c.send(test::http_reply(200, test::read_bytes(installers_->unsigned_file)));
    }
    if (request.target == "/signed.exe") {
      c.send(test::http_reply(200, test::read_bytes(installers_->signed_file)));
    }
    if (request.target == "/chunked.exe") {
      // A chunked reply with the three-byte body "abc" and no Content-Length.
      c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    }
    if (request.target == "/missing.exe") {
      c.send(test::http_reply(404, "<h1>Not Found</h1>"));
    }
  });
  variables_.emplace_back("QUORBELIN_SERVICE_PORT", std::to_string(server_->port()));
  AboutWindow about = open_about();
  struct Case {
    std::string path;
    // With this set, a verified installer reaches the start step and the fake start fails.
    bool start_fails = false;  // a verified installer this system cannot start (a Windows one)
    bool no_folder = false;    // no private folder for it: nothing is downloaded
  } cases[] = {{"/tampered.exe"},
               {"/unsigned.exe"},
               {"/chunked.exe"},
               {"/missing.exe"},
               {"/files/"},
               {"/signed.exe", true},
               {"/signed.exe", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::fake::set_process_start_fails(c.start_fails);
    // This case is last, so its variables stay in place only for the rest of this test.
    if (c.no_folder) {
      // Neither a runtime folder nor a data folder that could be made (a file in its place).
      variables_.emplace_back("XDG_RUNTIME_DIR", (downloads_->path / "missing").string());
      // A regular file stands where the data folder would be, so that folder cannot be created.
      std::ofstream(downloads_->path / "no-data-folder") << "a file";
      variables_.emplace_back("XDG_DATA_HOME", (downloads_->path / "no-data-folder").string());
    }
    // Each case gets a fresh offer whose link points at its own path on this server.
    set_version_reply(offer("V9", server_->url(c.path)));
    click_button(about);
    ASSERT_TRUE(wait_for_status(about, "Install latest version V9", UpdateState::update_available));
    // The count taken between the two clicks shows whether the Install click sent any request; the
    // no-folder case must send none.
    std::size_t requests_before = server_->requests().size();
    click_button(about);
    ASSERT_TRUE(wait_for_status(about, "Please try again!"));
    if (c.path == "/tampered.exe") testing::screenshot("about-try-again");
    EXPECT_STREQ(about.controls.check_updates_button->label(), "Check Updates");
    EXPECT_TRUE(about.controls.check_updates_button->active());
    EXPECT_EQ(state(about), UpdateState::idle);
    if (c.no_folder) {
      EXPECT_EQ(server_->requests().size(), requests_before);
    }
  }
  // No case, not even the one that reached the start step, may leave a started process behind.
  platform::fake::set_process_start_fails(false);
  EXPECT_TRUE(platform::fake::started_processes().empty());

  // Replies the check cannot use: the same text, the button active, and the next click checks
  // again.
  for (const std::string& reply : std::vector<std::string>{
           R"({"respond":"error","payload":"Service message"})", offer("V9", ""), "<html>"}) {
    SCOPED_TRACE(reply);
    set_version_reply(reply);
    std::size_t before = server_->requests().size();
    // The previous case already left "Please try again!", so the label is cleared first; otherwise
    // the wait would pass before the new check answers.
    set_status_text(about.controls.status_label, "");
    click_button(about);
    ASSERT_TRUE(wait_for_status(about, "Please try again!"));
    EXPECT_TRUE(about.controls.check_updates_button->active());
    EXPECT_EQ(state(about), UpdateState::idle);
    // Exactly one new request per click: the failed check is not retried.
    EXPECT_EQ(server_->requests().size(), before + 1);
  }
}

// A download that announces more than the limit, one that stalls after its head and two
// bytes, and one that drips a byte every 100 ms (never a stall): each ends in "Please try
// again!" with the button back, and a click checks again.
TEST_F(AboutTest, OversizedStalledOrDrippingDownloadGivesTheButtonBack) {
  // Every check offers /huge.exe. Any other path gets a head announcing its length, followed by
  // the two bytes "MZ".
  server_.emplace([&](const ReceivedRequest& request, Connection& c) {
    if (request.target == kVersionCheckPath) {
      c.send(test::json_reply(offer("V9", server_->url("/huge.exe"))));
      return;
    }
    // For "/huge.exe" the announced length is one past the limit; other paths announce 1000 bytes,
    // more than they will ever send.
    std::uint64_t length = request.target == "/huge.exe" ? kMaxDownloadBytes + 1 : 1000;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\nMZ");
    if (request.target == "/drips.exe") {
      // For 25 s at most: past the test's wait, short of its end.
      for (int i = 0; i < 250 && c.send("x"); ++i) c.pause(std::chrono::milliseconds(100));
    } else {
      c.pause(std::chrono::seconds(60));  // until the client gives up, or the test ends
    }
  });
  variables_.emplace_back("QUORBELIN_SERVICE_PORT", std::to_string(server_->port()));
  AboutWindow about = open_about();
  // The click must bring a new offer with exactly one new request. This shows the button is usable
  // again after a failure.
  auto expect_usable_again = [&] {
    EXPECT_STREQ(about.controls.check_updates_button->label(), "Check Updates");
    EXPECT_TRUE(about.controls.check_updates_button->active());
    std::size_t before = server_->requests().size();
    click_button(about);
    ASSERT_TRUE(wait_for_status(about, "Install latest version V9", UpdateState::update_available));
    EXPECT_EQ(server_->requests().size(), before + 1);
  };

  click_button(about);
  ASSERT_TRUE(wait_for_status(about, "Install latest version V9", UpdateState::update_available));
  click_button(about);
  ASSERT_TRUE(wait_for_status(about, "Please try again!"));
  auto folder = platform::download_folder();
  ASSERT_TRUE(folder) << folder.error();
  // The download over the limit leaves no file under its name.
  EXPECT_FALSE(std::filesystem::exists(*folder / "huge.exe"));
  expect_usable_again();

  // The thread the Install click starts, as it starts it but with short limits.
  const DownloadLimits short_limits{
      kMaxDownloadBytes, std::chrono::seconds(1), {100, std::chrono::seconds(1)}};
  for (std::string name : {"stalls.exe", "drips.exe"}) {
    SCOPED_TRACE(name);
    {
      // The Install click's state change and button deactivation are done by hand, so the thread
      // starts from the same state.
      std::lock_guard guard(about.controls.update_state->lock);
      about.controls.update_state->value = UpdateState::downloading;
    }
    about.controls.check_updates_button->deactivate();
    std::atomic<bool> finished = false;
    // The folder is copied into the lambda, so the thread does not depend on the optional result
    // outside it.
    std::thread download([&, folder = *folder] {
      download_and_install(folder, server_->url("/" + name), about.controls.status_label,
                           about.controls.check_updates_button, about.controls.update_state,
                           short_limits);
      finished = true;
    });
    // The result is kept and asserted only after the thread has been joined, so a failed wait
    // never leaves the thread running.
    bool ended = wait_for_status(about, "Please try again!");
    // The thread's last widget change needs the toolkit lock, which only pumping lets go.
    testing::pump_until([&] { return finished.load(); }, 60);
    download.join();
    ASSERT_TRUE(ended);
    // The two bytes received before the stall or the drip stay on disk.
    EXPECT_EQ(test::read_bytes(*folder / name).substr(0, 2), "MZ");  // the part stays
    expect_usable_again();
  }
  // Back to idle for the next test: with the server gone, the offered download fails at once.
  server_.reset();
  click_button(about);
  ASSERT_TRUE(wait_for_status(about, "Please try again!"));
}

TEST_F(AboutTest, RequestWithLoadingWindowHidesItOnEveryPath) {
  // Every request, on either path, waits at the gate, so the loading window stays up until the
  // test releases it.
  server_.emplace([this](const ReceivedRequest& request, Connection& c) {
    version_gate_.wait();
    if (request.target == "/fails") c.send(test::http_reply(500, "{}"));
    if (request.target == "/works")
      c.send(test::json_reply(R"({"respond":"success","payload":1})"));
  });
  install_loading_window();
  for (const char* path : {"/fails", "/works"}) {
    SCOPED_TRACE(path);
    // Shuts the gate that the previous round released.
    version_gate_.close();
    std::string url = server_->url(path);
    auto posted = testing::post([url] { return api_request(url, std::nullopt, true); });
    Fl_Window* loading = nullptr;
    // The loading window is found by its 600 x 350 size among the open windows.
    ASSERT_TRUE(testing::pump_until([&] {
      for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->w() == 600 && w->h() == 350) loading = w;
      }
      return loading != nullptr;
    }));
    version_gate_.release();
    ApiResult result = posted.get();
    EXPECT_FALSE(loading->shown());
    // A success reply gives the first alternative, index 0; the 500 reply gives index 1.
    EXPECT_EQ(result.index(), std::string(path) == "/works" ? 0u : 1u);
  }
}

TEST_F(AboutTest, SameVersionIsUpToDateAndTheButtonStaysInactive) {
  // Any request gets the same offer, whatever its target.
  server_.emplace([](const ReceivedRequest&, Connection& c) {
    c.send(test::json_reply(offer("v2.3.2.0", "https://127.0.0.1/setup.exe")));
  });
  variables_.emplace_back("QUORBELIN_SERVICE_PORT", std::to_string(server_->port()));
  AboutWindow about = open_about();
  // The Enter key is sent to the window rather than a click, so the check is started by the
  // button's shortcut.
  testing::press_key(about.window, FL_Enter);  // the button's shortcut
  ASSERT_TRUE(wait_for_status(about, "Software is up to date"));
  EXPECT_STREQ(about.controls.check_updates_button->label(), "Check Updates");
  EXPECT_FALSE(about.controls.check_updates_button->active());
  EXPECT_EQ(state(about), UpdateState::idle);
  about.window->hide();
  open_about();
  // After the window is hidden and opened again, the button stays inactive.
  EXPECT_FALSE(about.controls.check_updates_button->active());
  testing::screenshot("about-up-to-date");
}

}  // namespace
}  // namespace quorbelin
