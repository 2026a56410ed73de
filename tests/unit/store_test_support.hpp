#pragma once
// A fresh working folder per test, laid out as a development-mode start finds it: the store's
// database lands in "./db" under it. The process's working directory is changed for the test and
// restored afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/flags.hpp"
#include "store/database.hpp"

namespace quorbelin::testing {

class StoreFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "store-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::create_directory(folder_ / "db");
    std::filesystem::current_path(folder_);
    use_app_data_dir.store(false);
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    use_app_data_dir.store(true);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path database_file() const { return folder_ / "db" / "application.v2.4.db"; }

  // A connection of the test's own to the store's file, for arranging and inspecting rows.
  Connection connect() const {
    auto db = open_database(database_file().string());
    EXPECT_TRUE(db.ok()) << db.error();
    return std::move(db.value());
  }

  void run(const std::string& sql, const std::vector<SqlParam>& params = {}) const {
    auto done = execute_sql(connect().get(), sql, params);
    ASSERT_TRUE(done.ok()) << done.error();
  }

  std::vector<SqlRow> query(const std::string& sql,
                            const std::vector<SqlParam>& params = {}) const {
    auto rows = select_rows(connect().get(), sql, params);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows ? *rows : std::vector<SqlRow>{};
  }

  // Holds the database locked, as another process would, for that long after the test goes
  // on; the returned thread releases it.
  std::jthread lock_for(std::chrono::milliseconds hold) const {
    auto holder = std::make_shared<Connection>(connect());
    EXPECT_TRUE(execute_sql(holder->get(), "BEGIN EXCLUSIVE").ok());
    return std::jthread([holder, hold] {
      std::this_thread::sleep_for(hold);
      EXPECT_TRUE(execute_sql(holder->get(), "COMMIT").ok());
    });
  }
  std::jthread lock_for_a_moment() const { return lock_for(std::chrono::milliseconds(300)); }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

}  // namespace quorbelin::testing
