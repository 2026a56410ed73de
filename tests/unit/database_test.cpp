/*
 * Tests how the store finds, creates, opens and reads its SQLite database. database_path answers
 * either a relative development path or a path under the per-user data folder, and refuses a place
 * that another user could have written; open_database then opens that path. select_rows and
 * execute_sql run statements on an open connection. They answer rows as maps from column name to
 * value, or an error made of a prefix, the SQLite result code and its message. Most tests lean on
 * the shared fixture's folder_, database_file(), connect(), run(), query() and lock helpers.
 */
#include "store/database.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "store_test_support.hpp"

namespace quorbelin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds nothing to the shared fixture. Its tests run in development mode, where database_path
// answers the relative ./db path, which these tests take to lie inside folder_.
class DatabaseTest : public testing::StoreFolderTest {};

TEST_F(DatabaseTest, DevelopmentPathIsRelativeAndCreatesNothing) {
  // With the db folder gone the path is still answered, but database_path creates nothing. Opening
  // then fails with code 14 (SQLITE_CANTOPEN) and still creates no folder.
  std::filesystem::remove(folder_ / "db");
  auto path = database_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->string(), "./db/application.v2.4.db");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "db"));

  auto db = open_database(path->string());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), "Database opening error: code 14: unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "db"));
}

TEST_F(DatabaseTest, FileNamedDbWhereTheFolderShouldBeIsNotReplaced) {
  // A plain file in the folder's place makes the check fail with the operating system's reason,
  // and the file keeps its content.
  std::filesystem::remove(folder_ / "db");
  std::ofstream(folder_ / "db") << "keep me";
  EXPECT_EQ(database_path().error(), "Cannot check ./db/application.v2.4.db: Not a directory");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "db"));
}

// Answers the permission bits of the path itself, not of a link's target, because it uses lstat.
// The 07777 mask keeps the setuid, setgid and sticky bits. A path that cannot be examined gives
// -1, which matches no mode.
int mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The working folder of a development start may be shared: its database is used only when no
// other user could have written it or the folders on the way to it, as its quorbelin.conf.
// Giving a file to another user needs root; as another user that case is left out.
TEST_F(DatabaseTest, TheDevelopmentDatabaseIsUsedOnlyWhenNoOtherUserCouldHaveWrittenIt) {
  const std::filesystem::path db = folder_ / "db";
  const std::string shown = "Refused ./db/application.v2.4.db: ";
  struct Case {
    std::string name;
    // Set on db before any file is made. 02775 adds setgid and group write to 0755.
    int folder_mode;
    int file_mode;  // 0: no file
    // Given to the file with chown. A uid other than the test's own can be set only by root.
    uid_t file_owner;
    std::string refusal;  // empty: used
  } cases[] = {
      {"a new file", 0755, 0, ::geteuid(), ""},
      {"a file others may read", 0755, 0644, ::geteuid(), ""},
      {"a file others may write", 0755, 0666, ::geteuid(),
       shown + "other users can write it (chmod go-w)"},
      {"a folder its group may write", 02775, 0, ::geteuid(),
       shown + "other users can write the folder " + db.string() + " (chmod go-w " + db.string() +
           ")"},
      {"another user's file", 0755, 0644, 65534, shown + "it belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Running as root keeps every case, because the owner check compares with the effective uid.
    if (c.file_owner != ::geteuid() && ::geteuid() != 0) continue;
    ASSERT_EQ(::chmod(db.c_str(), static_cast<mode_t>(c.folder_mode)), 0);
    if (c.file_mode != 0) {
      // An empty file is enough, because this case only sets the mode and owner before
      // database_path looks at the file.
      std::ofstream(database_file()) << "";
      ASSERT_EQ(::chmod(database_file().c_str(), static_cast<mode_t>(c.file_mode)), 0);
      ASSERT_EQ(::chown(database_file().c_str(), c.file_owner, static_cast<gid_t>(-1)), 0);
    }
    auto path = database_path();
    if (c.refusal.empty()) {
      ASSERT_TRUE(path.ok()) << path.error();
      // A file that database_path creates itself gets 0600. A file that already exists keeps its
      // own mode, so the 0644 case still reads 0644 afterwards.
      EXPECT_EQ(mode_of(database_file()), c.file_mode != 0 ? c.file_mode : 0600);
    } else {
      EXPECT_EQ(path.error(), c.refusal);
    }
    // Removed so that the next case starts with no file. Its folder mode is set again by that
    // case's chmod.
    std::filesystem::remove(database_file());
  }
}

TEST_F(DatabaseTest, OpeningCreatesAnEmptyFileAtANonAsciiPath) {
  // The folder name holds a space and non-ASCII letters, so the path must reach SQLite byte for
  // byte. A fresh file has no entries in sqlite_master.
  std::filesystem::path folder = folder_ / "Jürgen Ñandú";
  std::filesystem::create_directory(folder);
  auto db = open_database((folder / "application.v2.4.db").string());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(std::filesystem::exists(folder / "application.v2.4.db"));
  auto tables = select_rows(db->get(), "SELECT name FROM sqlite_master");
  ASSERT_TRUE(tables.ok()) << tables.error();
  EXPECT_TRUE(tables->empty());
}

// Outside development mode the file lies under the per-user data folder, found through
// XDG_DATA_HOME here.
class AppDataPathTest : public testing::StoreFolderTest {
 protected:
  // Saves any XDG_DATA_HOME so that TearDown can restore it. Points the variable at a folder
  // inside folder_ whose name holds a space and a non-ASCII letter. Then switches database_path to
  // the per-user data folder.
  void SetUp() override {
    StoreFolderTest::SetUp();
    if (const char* value = std::getenv("XDG_DATA_HOME")) saved_ = value;
    data_home_ = folder_ / "data home ü";
    std::filesystem::create_directory(data_home_);
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    use_app_data_dir.store(true);
  }
  // Puts XDG_DATA_HOME back as it was, or removes it, so that later tests see the environment they
  // started with.
  void TearDown() override {
    if (saved_) {
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    StoreFolderTest::TearDown();
  }
  // Where the file is expected: Quorbelin/db under the data home.
  std::filesystem::path expected_folder() const { return data_home_ / "Quorbelin" / "db"; }

  // Stays empty when XDG_DATA_HOME was unset before the test.
  std::optional<std::string> saved_;
  std::filesystem::path data_home_;
};

TEST_F(AppDataPathTest, TheFolderAndTheFileAreCreatedPrivate) {
  // The first call creates Quorbelin and db with mode 0700 and an empty file with mode 0600. The
  // second call finds the same path with the file already there.
  auto path = database_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, expected_folder() / "application.v2.4.db");
  EXPECT_EQ(mode_of(expected_folder().parent_path()), 0700);
  EXPECT_EQ(mode_of(expected_folder()), 0700);
  EXPECT_EQ(mode_of(*path), 0600);
  EXPECT_EQ(std::filesystem::file_size(*path), 0u);
  ASSERT_TRUE(open_database(path->string()).ok());
  EXPECT_EQ(database_path()->string(), path->string());  // found again, unchanged
}

TEST_F(AppDataPathTest, AFileNamedDbIsKeptAndOpeningFails) {
  // Unlike development mode, a file where the db folder belongs does not make database_path fail.
  // Only opening fails, with code 14, and the file is left as it was.
  std::filesystem::create_directories(expected_folder().parent_path());
  std::ofstream(expected_folder()) << "keep me";
  auto path = database_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_THAT(open_database(path->string()).error(), StartsWith("Database opening error: code 14"));
  EXPECT_TRUE(std::filesystem::is_regular_file(expected_folder()));
}

TEST_F(AppDataPathTest, AFolderThatCannotBeCreatedIsReported) {
  // A data home that is a plain file makes folder creation fail with errno 20 (ENOTDIR). The
  // reason is reported in the text format that this error uses.
  std::ofstream(folder_ / "plain-file") << "not a folder";
  setenv("XDG_DATA_HOME", (folder_ / "plain-file").c_str(), 1);
  auto path = database_path();
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(),
            "Fail to create directories: Os { code: 20, kind: NotADirectory, message: \"Not a "
            "directory\" }");
}

// With neither XDG_DATA_HOME nor HOME set there is no data folder. HOME is restored right after
// the call, before any ASSERT could end the test early.
TEST_F(AppDataPathTest, AnUnknownDataFolderIsPassedOn) {
  unsetenv("XDG_DATA_HOME");
  std::optional<std::string> home;
  if (const char* value = std::getenv("HOME")) home = value;
  unsetenv("HOME");
  auto path = database_path();
  if (home) setenv("HOME", home->c_str(), 1);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "Fail to access APPDATA dir.");
}

TEST_F(DatabaseTest, RowsCarryEachStorageClassUnderTheResultColumnNames) {
  run("CREATE TABLE t (a, b, c, d, e)");
  run("INSERT INTO t VALUES (-7, 2.5, 'x', x'00ff', NULL)");
  run("INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL)");
  // Keys are the result column names, so the alias id names rowid. INTEGER maps to int64, REAL to
  // double, TEXT to string and BLOB to SqlBlob.
  auto rows = query("SELECT rowid AS id, a, b, c, d, e FROM t ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  const SqlRow& first = rows[0];
  EXPECT_EQ(first.size(), 5u);  // e is NULL, so absent
  EXPECT_EQ(std::get<std::int64_t>(first.at("id")), 1);
  EXPECT_EQ(std::get<std::int64_t>(first.at("a")), -7);
  EXPECT_EQ(std::get<double>(first.at("b")), 2.5);
  EXPECT_EQ(std::get<std::string>(first.at("c")), "x");
  EXPECT_EQ(std::get<SqlBlob>(first.at("d")), (SqlBlob{0x00, 0xff}));
  EXPECT_FALSE(first.contains("e"));
  // The all-NULL row keeps only its id, because NULL columns are left out of the row map.
  EXPECT_EQ(rows[1].size(), 1u);  // only the rowid
}

TEST_F(DatabaseTest, InvalidUtf8TextIsReadWithReplacementCharacters) {
  run("CREATE TABLE t (c)");
  // Bytes: "a", a lone continuation byte, "é", a truncated three-byte sequence, "z".
  run("INSERT INTO t VALUES (CAST(x'6180c3a9e282' || x'7a' AS TEXT))");
  auto rows = query("SELECT c FROM t");
  ASSERT_EQ(rows.size(), 1u);
  // Ill-formed bytes come back as U+FFFD (EF BF BD), while the valid é passes through unchanged.
  EXPECT_EQ(std::get<std::string>(rows[0].at("c")),
            "a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST_F(DatabaseTest, ParametersAreBoundNeverSpliced) {
  run("CREATE TABLE t (name TEXT, n INTEGER)");
  // Holds a quote, a percent sign, double quotes, a semicolon and a comment marker. Spliced into
  // the SQL text, it would end the statement early.
  const std::string awkward = "it's 100% \"Ä\"; DROP TABLE t; --";
  run("INSERT INTO t VALUES (?, ?)", {awkward, std::int64_t{-5}});
  // The match finds exactly one row only if both values were stored verbatim and the table
  // survived the INSERT.
  auto rows = query("SELECT name, n FROM t WHERE name = ? AND n = ?", {awkward, std::int64_t{-5}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows[0].at("name")), awkward);
}

TEST_F(DatabaseTest, PrepareAndStatementFailuresCarryPrefixCodeAndMessage) {
  Connection db = connect();
  auto rows = select_rows(db.get(), "SELECT * FROM missing");
  ASSERT_FALSE(rows.ok());
  // The prefix names the call ("Select row error" for select_rows, "Process sql error" for
  // execute_sql). Code 1 is SQLITE_ERROR.
  EXPECT_EQ(rows.error(), "Select row error: code 1: no such table: missing");

  ASSERT_TRUE(execute_sql(db.get(), "CREATE TABLE t (a)").ok());
  auto again = execute_sql(db.get(), "CREATE TABLE t (a)");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Process sql error: code 1: table t already exists");

  // Two values for one placeholder fail when binding, with code 25 (SQLITE_RANGE), before the
  // statement runs.
  auto too_many = execute_sql(db.get(), "INSERT INTO t VALUES (?)", {std::int64_t{1}, "x"});
  ASSERT_FALSE(too_many.ok());
  EXPECT_THAT(too_many.error(), StartsWith("Process sql error: code 25"));
}

// Fails on its third call, so a query over three rows breaks after delivering two.
void fail_on_third_row(sqlite3_context* context, int, sqlite3_value** args) {
  // The failure depends on the value and not on a call count: the argument 3 gets the error, and
  // every other value is passed back unchanged. The length -1 makes SQLite read the message up to
  // its terminating zero.
  if (sqlite3_value_int64(args[0]) == 3) {
    sqlite3_result_error(context, "third row refused", -1);
  } else {
    sqlite3_result_value(context, args[0]);
  }
}

TEST_F(DatabaseTest, AStepFailingPartWayIsAnErrorNotAShortResult) {
  Connection db = connect();
  ASSERT_TRUE(execute_sql(db.get(), "CREATE TABLE t (a)").ok());
  for (std::int64_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(execute_sql(db.get(), "INSERT INTO t VALUES (?)", {i}).ok());
  }
  // Registers the function on this connection only, with one argument, UTF-8 text and no user
  // data.
  ASSERT_EQ(sqlite3_create_function(db.get(), "fail_on_third_row", 1, SQLITE_UTF8, nullptr,
                                    fail_on_third_row, nullptr, nullptr),
            SQLITE_OK);
  // Rows holding 1 and 2 can be stepped before the error, yet select_rows must answer the error,
  // not those rows.
  auto rows = select_rows(db.get(), "SELECT fail_on_third_row(a) AS a FROM t ORDER BY a");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "Select row error: code 1: third row refused");
}

TEST_F(DatabaseTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone) {
  std::ofstream(database_file()) << std::string(4096, 'z');
  auto db = open_database(database_file().string());
  // The 4096 bytes are not a valid header, so the first read fails with code 26 (SQLITE_NOTADB).
  ASSERT_TRUE(db.ok()) << db.error();  // SQLite reads the header only on first use
  auto rows = select_rows(db->get(), "SELECT 1 FROM sqlite_master");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "Select row error: code 26: file is not a database");
  // The failed read leaves the file at its original size.
  EXPECT_EQ(std::filesystem::file_size(database_file()), 4096u);
}

// A lock that another connection holds for a moment is waited for, not reported at once.
TEST_F(DatabaseTest, ALockReleasedWithinTheWaitIsWaitedFor) {
  run("CREATE TABLE t (a)");
  run("INSERT INTO t VALUES (1)");
  {
    auto release = lock_for_a_moment();
    Connection db = connect();
    // This insert meets the lock taken just above. It succeeds only because the connection waits
    // for the lock rather than failing at once with SQLITE_BUSY.
    auto inserted = execute_sql(db.get(), "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(inserted.ok()) << inserted.error();
  }
  EXPECT_EQ(query("SELECT a FROM t").size(), 2u);
}

// What a query may read is bounded: rows, bytes, the length of one value, the steps of one
// that yields nothing and the time of one whose steps are slow.
TEST_F(DatabaseTest, AnEndlessOrHugeQueryEndsInAnError) {
  // A recursive CTE with no end of its own, stopped only by a LIMIT or by the query limits.
  const std::string endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";
  const struct {
    std::string sql;
    std::string error;
  } cases[] = {
      {endless + "SELECT n FROM r", "Select row error: more than 10000 rows"},
      {endless + "SELECT zeroblob(4000) AS a, zeroblob(4000) AS b FROM r LIMIT 2000",
       "Select row error: more than 8388608 bytes"},
      {"SELECT zeroblob(4097) AS b", "Select row error: code 18: string or blob too big"},
      {endless + "SELECT n FROM r WHERE n < 0",
       "Select row error: code 9: interrupted (more than 10000000 steps)"},
      {endless + "SELECT n FROM r WHERE length(randomblob(4000)) < 0",
       "Select row error: code 9: interrupted (ran past its deadline of 2 s)"},
  };
  // One connection serves every case, so a query stopped by a limit must leave it usable for the
  // next.
  Connection db = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(select_rows(db.get(), c.sql).error(), c.error);
  }
  // Exactly 10000 rows is allowed; only the 10001st row trips the limit.
  EXPECT_EQ(select_rows(db.get(), endless + "SELECT n FROM r LIMIT 10000")->size(), 10000u);
  EXPECT_EQ(select_rows(db.get(), "SELECT zeroblob(4096) AS b")->size(), 1u);
  // The 4096-byte limit on one value also holds for a bound parameter passed to execute_sql.
  EXPECT_EQ(execute_sql(db.get(), "SELECT ?", {std::string(4097, 'x')}).error(),
            "Process sql error: code 18: string or blob too big");
}

// A lock held past a statement's deadline, though within the wait for it, is waited for:
// the wait does not count against the statement's own time, which here runs long enough to
// be checked after it.
TEST_F(DatabaseTest, WaitingForALockDoesNotUseUpTheDeadline) {
  run("CREATE TABLE t (a)");
  run("INSERT INTO t VALUES (1)");
  // The lock is held for 2.5 s, longer than the 2 s deadline above, so counting the wait would
  // interrupt this query.
  auto release = lock_for(std::chrono::milliseconds(2500));
  auto rows = select_rows(connect().get(),
                          "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT "
                          "5000) SELECT count(*) AS c FROM r, t");
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The cross join of 5000 generated rows with the single row of t counts 5000.
  EXPECT_EQ(rows->at(0).at("c"), SqlValue{std::int64_t{5000}});
}

}  // namespace
}  // namespace quorbelin
