// Where the program takes its shipped files and configuration from, and which files it
// refuses: configuration layers, absolute file names, files other users can change, the
// runtime folder beside the program, and the offer of the user's autostart entry.

#include "app/runtime_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../support/scoped_variable.hpp"
#include "../support/scratch_folder.hpp"
#include "app/autostart_entry.hpp"
#include "base/config.hpp"
#include "base/runtime_folder.hpp"
#include "engine/data_map.hpp"
#include "engine/reverse_tree.hpp"
#include "net/http_client.hpp"
#include "platform/process.hpp"

namespace quorbelin {
namespace {

using testing::ScopedVariable;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test its own scratch folder and puts the process-wide configuration layers and
// runtime folder back afterwards; every path write makes lies under root_, so SetUp must have run
// first.
class RuntimeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_scratch_folder("quorbelin-runtime");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    // Reset before the folder is removed, or a later test would still read layers that point into
    // a deleted folder.
    set_config_files({"quorbelin.conf"});
    set_runtime_folder({});
    fs::remove_all(root_);
  }
  // Creates missing parent folders, writes the text, then sets the mode explicitly so the file has
  // exactly the given bits rather than what the umask leaves; writing a path again replaces both
  // text and mode.
  fs::path write(const fs::path& relative, const std::string& text, fs::perms mode = kPlain) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, mode);
    return path;
  }
  // Only the owner may write, so files made with it pass the checks against group- or
  // other-writable files.
  static constexpr fs::perms kPlain = fs::perms(0644);

  fs::path root_;
};

// Layers are read in the order given and a later file wins per key, while the environment beats
// every file: the base address is only shipped, the token's own value wins, and the web site comes
// from the environment. The missing file adds nothing and causes no error, the line starting with
// # sets nothing, and a key set nowhere gives a not-set error.
TEST_F(RuntimeFiles, TheUsersFileOverridesTheShippedOneAndTheEnvironmentOverridesBoth) {
  ScopedVariable variable("QUORBELIN_WEB_SITE_ADDRESS", "https://environment.example/");
  fs::path shipped = write("share/quorbelin.conf",
                           "service_base_address = https://shipped.example\n"
                           "service_access_token = shipped-token\n"
                           "web_site_address = https://shipped.example/\n");
  fs::path own = write("config/quorbelin.conf",
                       "# comment = ignored\n"
                       "service_access_token = own-token\n"
                       "web_site_address = https://own.example/\n");
  set_config_files({shipped, own, root_ / "missing.conf"}, read_config_file);
  EXPECT_EQ(*config_value(kServiceBaseAddress), "https://shipped.example");
  EXPECT_EQ(*config_value(kServiceAccessToken), "own-token");
  EXPECT_EQ(*config_value(kWebSiteAddress), "https://environment.example/");
  EXPECT_EQ(config_value(kDataMapKeyText).error(),
            "configuration value data_map_key_text is not set");
}

TEST_F(RuntimeFiles, AConfigurationFileOtherUsersCanChangeIsRefused) {
  struct Case {
    int mode;
    bool refused;
  };
  // Only the group and other write bits decide: 0644 and 0600 have neither, 0664 has group write,
  // 0646 other write, 0666 both. Each round rewrites the same file with the next mode and
  // registers it again.
  for (Case c : {Case{0644, false}, Case{0600, false}, Case{0664, true}, Case{0646, true},
                 Case{0666, true}}) {
    fs::path own = write("config/quorbelin.conf", "web_site_address = https://own.example/\n",
                         fs::perms(c.mode));
    set_config_files({own}, read_config_file);
    auto value = config_value(kWebSiteAddress);
    // std::oct prints the mode in octal, so a failure names 664 rather than 436.
    EXPECT_EQ(!value.ok(), c.refused) << std::oct << c.mode;
    if (c.refused) {
      EXPECT_EQ(value.error(),
                "Refused " + own.string() + ": other users can write it (chmod go-w)");
    }
  }
}

TEST_F(RuntimeFiles, AFileOfAnotherUserIsRefused) {
  // Giving a file to another owner succeeds only for root, so otherwise the test is skipped rather
  // than failed.
  if (getuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  fs::path own = write("config/quorbelin.conf", "web_site_address = https://own.example/\n");
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
  EXPECT_EQ(read_config_file(own).error(),
            "Refused " + own.string() + ": it belongs to another user");
}

// Both keys name files and are taken only as absolute paths; a relative value is refused with the
// value quoted, an absolute one comes back unchanged.
TEST_F(RuntimeFiles, TrustStoreAndCaFileMustBeAbsolutePaths) {
  fs::path conf = write("quorbelin.conf",
                        "installer_trust_store = installer-trust.pem\n"
                        "tls_ca_file = /etc/ssl/test-ca.pem\n");
  set_config_files({conf});
  EXPECT_EQ(config_file_path(kInstallerTrustStore).error(),
            "configuration value installer_trust_store must be an absolute path, not "
            "\"installer-trust.pem\"");
  EXPECT_EQ(*config_file_path(kTlsCaFile), fs::path("/etc/ssl/test-ca.pem"));

  // reload_config re-reads the registered layers. An empty value counts as unset: the optional
  // lookup succeeds without a path, while the required one reports the key as not set, as it does
  // for installer_trust_store, which the new text no longer holds.
  write("quorbelin.conf", "tls_ca_file =\n");
  reload_config();
  auto unset = optional_config_file_path(kTlsCaFile);
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE(unset->has_value());
  EXPECT_EQ(config_file_path(kInstallerTrustStore).error(),
            "configuration value installer_trust_store is not set");
}

// A relative CA file from the environment makes http_exchange fail at the setup stage; on_head
// never running shows no response was received.
TEST_F(RuntimeFiles, ARelativeCaFileFailsTheRequestBeforeAnythingIsSent) {
  ScopedVariable ca("QUORBELIN_TLS_CA_FILE", "test-ca.pem");
  bool called = false;
  HttpRequest request;
  request.url = "https://127.0.0.1:9/";
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpHead&) { return called = true; };
  auto failure = http_exchange(request, handlers);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->stage, HttpStage::setup);
  EXPECT_THAT(failure->text, HasSubstr("tls_ca_file must be an absolute path"));
  EXPECT_FALSE(called);
}

// The certificates the configuration names are read as carefully as the configuration itself.
TEST_F(RuntimeFiles, ACaFileOtherUsersCanChangeFailsTheRequestBeforeAnythingIsSent) {
  // The text is no certificate, but mode 0664 alone decides: the refusal names the file and comes
  // before any connection.
  fs::path ca = write("certificates/ca.pem", "not read", fs::perms(0664));
  ScopedVariable variable("QUORBELIN_TLS_CA_FILE", ca.string());
  HttpRequest request;
  request.url = "https://127.0.0.1:9/";
  auto failure = http_exchange(request, {});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->stage, HttpStage::setup);
  EXPECT_EQ(failure->text, "Refused " + ca.string() + ": other users can write it (chmod go-w)");
}

TEST_F(RuntimeFiles, ADictionaryFileOtherUsersCanChangeIsRefused) {
  // Not a data map at all: the refusal comes before the file is read.
  fs::path map = write("map-data/planted.map", "not a data map", fs::perms(0666));
  ReverseTree tree;
  auto key = derive_data_map_key(std::string(43, 'A'));
  auto loaded = load_data_map_folder((root_ / "map-data").string(), key, tree);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Refused " + map.string() + ": other users can write it (chmod go-w)");
  // With a plain mode the same file now fails as content, which shows the earlier refusal came
  // from the mode check before reading.
  fs::permissions(map, kPlain);
  loaded = load_data_map_folder((root_ / "map-data").string(), key, tree);
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error(), Not(HasSubstr("Refused")));
  // A plain file of the user's in a folder that others may write (a shared project folder)
  // could be swapped for theirs at any moment.
  fs::permissions(root_ / "map-data", fs::perms(02775));
  // 02775 gives the folder group write, so the plain file inside is refused because of its folder,
  // and the chmod advice names the folder.
  loaded = load_data_map_folder((root_ / "map-data").string(), key, tree);
  const std::string folder = (root_ / "map-data").string();
  EXPECT_EQ(loaded.error(), "Refused " + map.string() + ": other users can write the folder " +
                                folder + " (chmod go-w " + folder + ")");
}

// The user's own dictionary is map-data/ in their data folder, read with the shipped one and
// checked as carefully; a development start reads the working folder's alone.
TEST_F(RuntimeFiles, TheUsersDictionaryIsInTheDataFolderAndCheckedAsTheShippedOne) {
  ScopedVariable data_home("XDG_DATA_HOME", (root_ / "data").string());
  set_runtime_folder(root_ / "share");
  const std::string shipped = (root_ / "share/map-data/").string();
  const std::string own = (root_ / "data/Quorbelin/map-data").string();
  // Default arguments give the shipped folder first and the user's second; only the user's is
  // marked optional, yet the load below checks it as strictly.
  auto folders = dictionary_folders(Args{});
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].path, shipped);
  EXPECT_FALSE(folders[0].optional);
  EXPECT_EQ(folders[1].path, own);
  EXPECT_TRUE(folders[1].optional);

  auto key = derive_data_map_key(std::string(43, 'A'));
  // A valid map in the shipped folder means the failure can come only from the planted file in the
  // user's folder.
  write("share/map-data/dictionary.map", *encode_data_map(*key, R"({"root": {}})"));
  fs::path planted = write("data/Quorbelin/map-data/planted.map", "not read", fs::perms(0666));
  ReverseTree tree;
  auto failed = load_data_map_files(folders, key, tree);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error,
            "Refused " + planted.string() + ": other users can write it (chmod go-w)");

  // A development start without runtime folder reads only the working folder's map-data, not the
  // user's.
  set_runtime_folder({});
  Args dev;
  dev.dev = true;
  folders = dictionary_folders(dev);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, "./map-data/");
}

// A CMakeCache.txt in the folder above the program's folder marks a build tree, whose runtime
// folder is run beside it; a program in usr/bin takes usr/share/quorbelin instead.
TEST_F(RuntimeFiles, TheRuntimeFolderSitsBesideTheProgram) {
  fs::create_directories(root_ / "build/src");
  std::ofstream(root_ / "build/CMakeCache.txt") << "";
  EXPECT_EQ(runtime_folder_of(root_ / "build/src/quorbelin"), root_ / "build/run");
  EXPECT_EQ(runtime_folder_of(root_ / "usr/bin/quorbelin"), root_ / "usr/share/quorbelin");
}

// Names starting with ./ resolve in the runtime folder once one is set and stay relative to the
// working folder before that; an absolute name is left as it is.
TEST_F(RuntimeFiles, TheProgramsRelativeNamesResolveInTheRuntimeFolder) {
  EXPECT_EQ(runtime_path("./images/logo.png"), "./images/logo.png");  // the working folder
  set_runtime_folder("/usr/share/quorbelin");
  EXPECT_EQ(runtime_path("./images/logo.png"), "/usr/share/quorbelin/images/logo.png");
  EXPECT_EQ(runtime_path("./map-data/"), "/usr/share/quorbelin/map-data/");
  EXPECT_EQ(runtime_path("/tmp/installer.exe"), "/tmp/installer.exe");
}

// Points the user's and system configuration folders into the scratch root and sets the runtime
// folder to share/quorbelin, where the tests write the shipped entry.
class AutostartEntry : public RuntimeFiles {
 protected:
  void SetUp() override {
    RuntimeFiles::SetUp();
    config_.emplace("XDG_CONFIG_HOME", (root_ / "config").string());
    system_.emplace("XDG_CONFIG_DIRS", (root_ / "etc/xdg").string() + ":relative/ignored");
    set_runtime_folder(root_ / "share/quorbelin");
  }
  // The variables are released before the base TearDown removes the scratch folder they point
  // into.
  void TearDown() override {
    config_.reset();
    system_.reset();
    RuntimeFiles::TearDown();
  }
  fs::path user_entry() const { return root_ / "config/autostart/quorbelin.desktop"; }
  fs::path data_folder() const { return root_ / "data/Quorbelin"; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::optional<ScopedVariable> config_, system_;
};

constexpr const char* kEntry =
    "[Desktop Entry]\nType=Application\nExec=/opt/q/bin/quorbelin --autostart\n";

// The first call copies the shipped entry to the user's autostart folder and returns its path,
// even though the data folder already exists.
TEST_F(AutostartEntry, AnInstalledProgramOffersItsEntryOnceEvenIntoAnExistingDataFolder) {
  write("share/quorbelin/quorbelin-autostart.desktop", kEntry);
  fs::create_directories(data_folder());  // made earlier by the program of a build folder
  auto written = offer_user_autostart_entry(data_folder());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written->value_or(fs::path()), user_entry());
  EXPECT_EQ(read(user_entry()), kEntry);

  // Deleted by the user: it stays deleted.
  fs::remove(user_entry());
  // After the user deleted it, a second call writes nothing and returns no path, so the offer is
  // made once.
  written = offer_user_autostart_entry(data_folder());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_FALSE(written->has_value());
  EXPECT_FALSE(fs::exists(user_entry()));
}

// An entry the user already has is left untouched and no path is returned; deleting it afterwards
// brings no copy back, since that entry used up the offer.
TEST_F(AutostartEntry, AUsersOwnEntryIsKeptAndCountsAsTheOffer) {
  write("share/quorbelin/quorbelin-autostart.desktop", kEntry);
  write("config/autostart/quorbelin.desktop", "[Desktop Entry]\nHidden=true\n");
  fs::create_directories(data_folder());
  auto written = offer_user_autostart_entry(data_folder());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_FALSE(written->has_value());
  EXPECT_EQ(read(user_entry()), "[Desktop Entry]\nHidden=true\n");
  fs::remove(user_entry());
  ASSERT_TRUE(offer_user_autostart_entry(data_folder()).ok());
  EXPECT_FALSE(fs::exists(user_entry()));
}

// Nothing is written without a shipped entry in the runtime folder, nor while a system entry sits
// under etc/xdg/autostart.
TEST_F(AutostartEntry, NothingIsOfferedBesideASystemEntryOrWithoutAShippedOne) {
  fs::create_directories(data_folder());
  auto written = offer_user_autostart_entry(data_folder());  // a build's run folder ships none
  ASSERT_TRUE(written.ok());
  EXPECT_FALSE(written->has_value());

  write("share/quorbelin/quorbelin-autostart.desktop", kEntry);
  write("etc/xdg/autostart/quorbelin.desktop", kEntry);
  written = offer_user_autostart_entry(data_folder());
  ASSERT_TRUE(written.ok());
  EXPECT_FALSE(written->has_value());
  EXPECT_FALSE(fs::exists(user_entry()));

  // Neither was an offer: a per-user install offers its entry later.
  fs::remove(root_ / "etc/xdg/autostart/quorbelin.desktop");
  // With the shipped entry present and no system entry, the entry is written and its path
  // returned.
  written = offer_user_autostart_entry(data_folder());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written->value_or(fs::path()), user_entry());
}

}  // namespace
}  // namespace quorbelin
