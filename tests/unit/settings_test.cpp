/*
 * Tests loading settings from the store. update_software_settings fills settings_map and the
 * auto_start_up and user_space_rejoin_action flags from the settings table.
 * update_working_window_list fills the working-window list from the active rows of softwares_list.
 * Each test gets a store folder from StoreFolderTest, and the shared map, flags and list are reset
 * both before and after it. The cases cover which stored values count as true, duplicate and
 * missing rows, failed loads keeping the earlier state, and readers seeing the list swapped whole.
 */
#include "store/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/store.hpp"
#include "store_test_support.hpp"

namespace quorbelin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class SettingsTest : public testing::StoreFolderTest {
 protected:
  // Restores the state before any load, an empty map, both flags true and an empty list, which the
  // first test checks as the baseline.
  void SetUp() override {
    StoreFolderTest::SetUp();
    settings_map.clear();
    auto_start_up.store(true);
    user_space_rejoin_action.store(true);
    set_working_window_list({});
  }

  // Clears the shared state again so that it does not carry over into later tests.
  void TearDown() override {
    settings_map.clear();
    set_working_window_list({});
    StoreFolderTest::TearDown();
  }

  // A `settings` or `softwares_list` table holding exactly these rows (name, active as stored).
  void table_rows(const std::string& table,
                  const std::vector<std::pair<std::string, SqlParam>>& rows) {
    // Only the table name is spliced into the SQL. Values are bound as parameters, so the stored
    // type, integer or text, is exactly what the test passes.
    run("CREATE TABLE " + table + " (name TEXT,label TEXT,active BOOLEAN)");
    for (const auto& [name, active] : rows) {
      run("INSERT INTO " + table + " (name,label,active) VALUES (?,'label',?)", {name, active});
    }
  }
  void settings_rows(const std::vector<std::pair<std::string, SqlParam>>& rows) {
    table_rows("settings", rows);
  }
  void softwares_rows(const std::vector<std::pair<std::string, SqlParam>>& rows) {
    table_rows("softwares_list", rows);
  }
};

TEST_F(SettingsTest, BeforeLoadingEverySettingReadsFalseAndTheFlagsTrue) {
  // An absent key reads as disabled, while the two flags start out true.
  EXPECT_FALSE(has_key("auto_start_up"));
  EXPECT_FALSE(setting_enabled("auto_start_up"));
  EXPECT_FALSE(setting_enabled("context_buffer"));
  EXPECT_TRUE(auto_start_up.load());
  EXPECT_TRUE(user_space_rejoin_action.load());
  EXPECT_THAT(working_window_list(), IsEmpty());
}

TEST_F(SettingsTest, FreshDefaultsTurnBothSettingsOnAndContextBufferStaysOff) {
  // With no settings table, loading turns both named settings on and adds no context_buffer entry.
  ASSERT_TRUE(update_software_settings().ok());
  EXPECT_TRUE(setting_enabled("auto_start_up"));
  EXPECT_TRUE(setting_enabled("user_space_rejoin_action"));
  EXPECT_FALSE(has_key("context_buffer"));
  EXPECT_FALSE(setting_enabled("context_buffer"));
}

TEST_F(SettingsTest, AStoredFalseClearsItsFlagAndAMissingRowKeepsIt) {
  // Integer 0 reads as false and the text "true" as true. user_space_rejoin_action has no row, so
  // its flag keeps its earlier true and no key is added for it.
  settings_rows({{"auto_start_up", std::int64_t{0}}, {"context_buffer", std::string("true")}});
  ASSERT_TRUE(update_software_settings().ok());
  EXPECT_FALSE(auto_start_up.load());
  EXPECT_TRUE(user_space_rejoin_action.load());
  EXPECT_FALSE(has_key("user_space_rejoin_action"));
  EXPECT_TRUE(setting_enabled("context_buffer"));
}

TEST_F(SettingsTest, ALaterRowOfTheSameNameWins) {
  // Rows are applied in order, so the later "false" overrides the "true" in both the map and the
  // flag.
  settings_rows({{"user_space_rejoin_action", std::string("true")},
                 {"user_space_rejoin_action", std::string("false")}});
  ASSERT_TRUE(update_software_settings().ok());
  EXPECT_FALSE(user_space_rejoin_action.load());
  EXPECT_FALSE(setting_enabled("user_space_rejoin_action"));
}

TEST_F(SettingsTest, AFailedLoadChangesNothing) {
  ASSERT_TRUE(update_software_settings().ok());
  settings_map["context_buffer"] = true;
  // Removing the db folder makes the reload fail at opening. The context_buffer set by hand and
  // the flag from the earlier load must both survive.
  std::filesystem::remove_all(folder_ / "db");
  auto loaded = update_software_settings();
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error(), StartsWith("Database opening error: "));
  EXPECT_TRUE(setting_enabled("context_buffer"));
  EXPECT_TRUE(auto_start_up.load());
}

TEST_F(SettingsTest, OnlyActiveAppsJoinTheListInRowOrder) {
  // Only the exact lowercase text "true" and the integer 1 count as active. "TRUE", "yes", "false"
  // and 0 do not, and the lookups below are case-sensitive.
  softwares_rows({{"EXCEL.EXE", std::string("false")},
                  {"WINWORD.EXE", std::string("true")},
                  {"chrome.exe", std::string("TRUE")},
                  {"msedge.exe", std::int64_t{0}},
                  {"Notepad.exe", std::int64_t{1}},
                  {"Teams.exe", std::string("yes")}});
  ASSERT_TRUE(update_working_window_list().ok());
  EXPECT_THAT(working_window_list(), ElementsAre("WINWORD.EXE", "Notepad.exe"));
  EXPECT_TRUE(working_window_list_contains("Notepad.exe"));
  EXPECT_FALSE(working_window_list_contains("notepad.exe"));
  EXPECT_FALSE(working_window_list_contains("chrome.exe"));
}

TEST_F(SettingsTest, ANameInSeveralActiveRowsIsListedAsOften) {
  // Duplicate names are kept rather than merged.
  softwares_rows({{"gedit", std::int64_t{1}}, {"gedit", std::string("true")}});
  ASSERT_TRUE(update_working_window_list().ok());
  EXPECT_THAT(working_window_list(), ElementsAre("gedit", "gedit"));
}

TEST_F(SettingsTest, AFailedReloadKeepsThePreviousNames) {
  ASSERT_TRUE(update_working_window_list().ok());
  auto before = working_window_list();
  // A fresh store loads nine names from its defaults.
  ASSERT_EQ(before.size(), 9u);
  std::filesystem::remove_all(folder_ / "db");
  auto reloaded = update_working_window_list();
  ASSERT_FALSE(reloaded.ok());
  EXPECT_THAT(reloaded.error(), StartsWith("Database opening error: "));
  EXPECT_EQ(working_window_list(), before);
}

TEST_F(SettingsTest, RemovingTheLastAppBringsTheActiveDefaultsBack) {
  softwares_rows({{"gedit", std::int64_t{1}}});
  ASSERT_TRUE(update_working_window_list().ok());
  EXPECT_THAT(working_window_list(), ElementsAre("gedit"));
  // Deleting the only row leaves the table empty, and reloading an empty table brings back the
  // active defaults.
  ASSERT_TRUE(delete_software("1").ok());
  ASSERT_TRUE(update_working_window_list().ok());
  std::vector<std::string> active_defaults;
  for (const DefaultEntry& entry : default_softwares) {
    if (entry.active) active_defaults.emplace_back(entry.name);
  }
  EXPECT_EQ(working_window_list(), active_defaults);
}

TEST_F(SettingsTest, ReadersSeeEitherTheOldOrTheNewListWhole) {
  const std::vector<std::string> old_names = {"a", "b", "c"};
  const std::vector<std::string> new_names = {"x", "y"};
  set_working_window_list(old_names);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // Counts any list that is neither version whole while the main thread swaps the two versions
  // 2000 times.
  std::thread reader([&] {
    while (!stop.load()) {
      auto names = working_window_list();
      if (names != old_names && names != new_names) torn.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) set_working_window_list(i % 2 ? old_names : new_names);
  stop.store(true);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace quorbelin
