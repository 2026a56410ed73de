/*
 * Tests the store's two tables, the list of applications and the settings, through the store's
 * public functions and through parse_list_row, which turns a raw SQL row into a ListRow. A first
 * listing creates and seeds a table with its defaults (15 applications, 2 settings), and listing
 * an emptied table seeds it again. The tests cover adding, switching, deleting and label lookup,
 * then failures: a missing folder, a file that is not a database, a full disk, a held lock,
 * triggers that drop or abort writes, and views that never end. StoreTest inherits the scratch
 * folder, run, query, database_file and lock_for_a_moment from testing::StoreFolderTest. Most
 * tests list first so the tables exist before they change them.
 */
#include "store/store.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <thread>

#include "store_test_support.hpp"

namespace quorbelin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;

class StoreTest : public testing::StoreFolderTest {
 protected:
  // Rows that parse_list_row rejects are dropped, not failed on, so a malformed row shows up as a
  // size mismatch in expect_defaults.
  static std::vector<ListRow> parsed(const std::vector<SqlRow>& rows) {
    std::vector<ListRow> result;
    for (const SqlRow& row : rows) {
      if (auto list_row = parse_list_row(row)) result.push_back(*list_row);
    }
    return result;
  }

  // Lists through load_softwares_list, which seeds an empty table; on error it records a non-fatal
  // failure and returns no rows, so the caller's size checks fail next.
  std::vector<ListRow> softwares() {
    auto rows = load_softwares_list();
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows ? parsed(*rows) : std::vector<ListRow>{};
  }

  // The storage class SQLite keeps for a row's `active`.
  std::string stored_type(const std::string& table, std::uint64_t id) {
    // The rowid is bound as a parameter, but the table name has to be spliced in because SQL
    // cannot bind identifiers; no matching row gives "".
    auto rows = query("SELECT typeof(active) AS t FROM " + table + " WHERE rowid = ?",
                      {static_cast<std::int64_t>(id)});
    return rows.empty() ? "" : std::get<std::string>(rows[0].at("t"));
  }
};

// Checks that ids run 1, 2, 3… in order, so it also proves that a table refilled from empty is
// numbered from 1 again.
void expect_defaults(const std::vector<ListRow>& rows, const std::vector<DefaultEntry>& defaults) {
  ASSERT_EQ(rows.size(), defaults.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, i + 1);
    EXPECT_EQ(rows[i].name, defaults[i].name);
    EXPECT_EQ(rows[i].label, defaults[i].label);
    EXPECT_EQ(rows[i].active, defaults[i].active) << rows[i].name;
  }
}

// The window sensor compares the base name of /proc/PID/exe: a Windows name (".exe") or a
// path never matches, and the editors of a stock Debian desktop must be selected from the start.
TEST_F(StoreTest, TheDefaultApplicationsAreLinuxExecutableNames) {
  std::vector<std::string> active;
  for (const ListRow& row : softwares()) {
    std::string lower = row.name;
    // The cast to unsigned char keeps std::tolower defined for non-ASCII bytes, which are negative
    // as plain char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(lower.ends_with(".exe")) << row.name;
    EXPECT_EQ(row.name.find('/'), std::string::npos) << row.name;
    if (row.active) active.push_back(row.name);
  }
  // IsSupersetOf lets other entries be active too; firefox-esr may be listed but must not be
  // switched on.
  EXPECT_THAT(active, IsSupersetOf({"soffice.bin", "thunderbird", "gedit", "mousepad", "kate"}));
  EXPECT_THAT(active, Not(Contains("firefox-esr")));
}

TEST_F(StoreTest, AFreshDatabaseIsSeededWithTheDefaults) {
  auto settings = load_settings();
  ASSERT_TRUE(settings.ok()) << settings.error();
  expect_defaults(parsed(*settings), default_settings);

  auto apps = softwares();
  expect_defaults(apps, default_softwares);
  std::vector<std::uint64_t> inactive;
  for (const ListRow& row : apps) {
    if (!row.active) inactive.push_back(row.id);
  }
  // Of the 15 defaults, ids 9 to 14 start switched off, so 1 to 8 and 15 are on.
  EXPECT_THAT(inactive, ElementsAre(9, 10, 11, 12, 13, 14));
  // Seeded rows keep active as text ("true" or "false"), while an added app gets an integer (see
  // the check after add_software below); parse_list_row accepts both forms.
  EXPECT_EQ(stored_type("softwares_list", 1), "text");
  EXPECT_EQ(stored_type("settings", 2), "text");
  EXPECT_EQ(query("SELECT active FROM softwares_list WHERE rowid = 9").at(0).at("active"),
            SqlValue{std::string("false")});
}

TEST_F(StoreTest, EmptiedTablesAreRefilledAndNumberedAfresh) {
  ASSERT_TRUE(load_settings().ok());
  ASSERT_TRUE(load_softwares_list().ok());
  run("DELETE FROM settings");
  run("DELETE FROM softwares_list");
  auto settings = load_settings();
  ASSERT_TRUE(settings.ok()) << settings.error();
  expect_defaults(parsed(*settings), default_settings);
  expect_defaults(softwares(), default_softwares);
}

TEST_F(StoreTest, AddedAppsAreActiveUntilSwitchedOff) {
  ASSERT_TRUE(load_softwares_list().ok());
  ASSERT_TRUE(add_software("pluma", "Pluma").ok());
  auto apps = softwares();
  // 15 defaults plus the added app make 16, and the new id follows the last default.
  ASSERT_EQ(apps.size(), 16u);
  EXPECT_EQ(apps.back().id, 16u);
  EXPECT_TRUE(apps.back().active);
  EXPECT_EQ(stored_type("softwares_list", 16), "integer");

  // Switching off rewrites the value as integer 0, whatever type the row held before.
  ASSERT_TRUE(set_software_active(16, false).ok());
  EXPECT_FALSE(softwares().back().active);
  EXPECT_EQ(query("SELECT active FROM softwares_list WHERE rowid = 16").at(0).at("active"),
            SqlValue{std::int64_t{0}});
  // Id 2 is a seeded row stored as text, and softwares()[1] is that row because ids start at 1.
  ASSERT_TRUE(set_software_active(2, true).ok());
  EXPECT_TRUE(softwares()[1].active);
}

TEST_F(StoreTest, SettingsAreSwitchedByRowId) {
  ASSERT_TRUE(load_settings().ok());
  // Only the row with id 1 may change; the second setting must stay on.
  ASSERT_TRUE(set_setting_active(1, false).ok());
  auto rows = parsed(*load_settings());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].active);
  EXPECT_TRUE(rows[1].active);
}

TEST_F(StoreTest, AddingTwiceIsRefusedButOtherLetterCaseIsANewApp) {
  ASSERT_TRUE(load_softwares_list().ok());
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(add_software("pluma", "Pluma").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Added the app successfully\n");

  // The duplicate check compares the name alone, so a different label is still refused.
  auto again = add_software("pluma", "Another label");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "App 'pluma' already exists in the list.");
  EXPECT_EQ(softwares().size(), 16u);

  // Names compare by exact bytes, so a different letter case counts as a new app.
  ASSERT_TRUE(add_software("PLUMA", "Pluma").ok());
  EXPECT_EQ(softwares().size(), 17u);
}

TEST_F(StoreTest, AwkwardNamesAreStoredAndMatchedUnchanged) {
  // A percent sign or underscore would match other names under LIKE; a quote would break
  // spliced SQL.
  const std::vector<std::pair<std::string, std::string>> apps = {
      {"o'brien.exe", "O'Brien's \"Tool\""},
      {"100%.exe", "100 %"},
      {"ed_it", "ä_ö"},
      {"Größe.exe", "日本語"}};
  ASSERT_TRUE(load_softwares_list().ok());
  for (const auto& [name, label] : apps) ASSERT_TRUE(add_software(name, label).ok()) << name;
  // These would count as duplicates if the check treated the earlier names' % or _ as LIKE
  // wildcards.
  EXPECT_TRUE(add_software("1000.exe", "not matched by 100%").ok());
  EXPECT_TRUE(add_software("edXit", "not matched by ed_it").ok());

  auto rows = softwares();
  // 15 defaults, the four awkward apps and the two near-miss names make 21 rows.
  ASSERT_EQ(rows.size(), 15u + apps.size() + 2u);
  for (size_t i = 0; i < apps.size(); ++i) {
    // Added rows follow the 15 defaults in the order they were inserted.
    const ListRow& row = rows[15 + i];
    EXPECT_EQ(row.name, apps[i].first);
    EXPECT_EQ(row.label, apps[i].second);
    EXPECT_EQ(add_software(apps[i].first, "x").error(),
              "App '" + apps[i].first + "' already exists in the list.");
    // The lookup takes the id as text.
    auto label = software_label_by_id(std::to_string(row.id));
    ASSERT_TRUE(label.ok()) << label.error();
    EXPECT_EQ(*label, apps[i].second);
  }
}

TEST_F(StoreTest, DeletingRemovesTheRowAndPrints) {
  ASSERT_TRUE(load_softwares_list().ok());
  ::testing::internal::CaptureStdout();
  // delete_software also takes the id as text.
  ASSERT_TRUE(delete_software("3").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Successfully deleted\n");
  auto rows = softwares();
  ASSERT_EQ(rows.size(), 14u);
  // Ids are not renumbered after a delete: after id 3 goes, index 2 holds id 4.
  EXPECT_EQ(rows[2].id, 4u);
}

// A change that stored nothing (no row has the id, or a trigger of the file dropped the write)
// is reported, never passed off as done; the tables stay as they were.
TEST_F(StoreTest, AChangeThatStoresNothingIsAnError) {
  ASSERT_TRUE(load_settings().ok());
  ASSERT_TRUE(load_softwares_list().ok());
  const std::string nothing = "Process sql error: the statement changed no row";
  const struct {
    const char* name;
    std::function<Status()> change;
    std::string error;
  } cases[] = {
      {"setting of a missing id", [] { return set_setting_active(999, false); }, nothing},
      {"app of a missing id", [] { return set_software_active(999, true); }, nothing},
      {"deleting a missing id", [] { return delete_software("999"); },
       "Failed to delete rows: " + nothing},
      {"deleting a non-number", [] { return delete_software("not a number"); },
       "Failed to delete rows: " + nothing},
      {"adding where a trigger drops the row",
       [this] {
         // The trigger is made inside this last case only; RAISE(IGNORE) skips the insert without
         // an error, so the statement succeeds with zero changed rows.
         run("CREATE TRIGGER drop_it BEFORE INSERT ON softwares_list BEGIN SELECT RAISE(IGNORE); "
             "END");
         return add_software("pluma", "Pluma");
       },
       "Failed to add the app: " + nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    Status changed = c.change();
    // Nothing is printed for any case: the success lines appear only on a stored change.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), c.error);
  }
  // The trigger goes before the closing listings so that they compare against untouched defaults.
  run("DROP TRIGGER drop_it");
  expect_defaults(parsed(*load_settings()), default_settings);
  expect_defaults(softwares(), default_softwares);
}

// Seeding whose inserts a trigger drops would list an empty table as a success.
TEST_F(StoreTest, ASeedingThatStoresNothingIsAnError) {
  // The empty table already exists, so the load goes straight to seeding, and the trigger silently
  // drops every default row.
  run("CREATE TABLE settings (name TEXT,label TEXT,active BOOLEAN)");
  run("CREATE TRIGGER drop_it BEFORE INSERT ON settings BEGIN SELECT RAISE(IGNORE); END");
  EXPECT_EQ(load_settings().error(), "Process sql error: the statement changed no row");
}

TEST_F(StoreTest, DeletingEveryAppBringsTheDefaultsBack) {
  ASSERT_TRUE(load_softwares_list().ok());
  // Ids 1 to 15 are all of the defaults.
  for (int id = 1; id <= 15; ++id) ASSERT_TRUE(delete_software(std::to_string(id)).ok());
  // query reads the table directly, so it sees it empty; the listing that follows seeds it again.
  EXPECT_TRUE(query("SELECT * FROM softwares_list").empty());
  expect_defaults(softwares(), default_softwares);
}

TEST_F(StoreTest, LabelLookupGivesNoneForMissingRowsAndNonTextLabels) {
  ASSERT_TRUE(load_softwares_list().ok());
  // The rowid comes next after the 15 defaults, here 16 and then 17.
  run("INSERT INTO softwares_list VALUES ('null-label', NULL, 1)");  // id 16
  // The column's text affinity would turn a number into text; a blob stays a blob.
  run("INSERT INTO softwares_list VALUES ('blob-label', x'4142', 1)");  // id 17
  // Id 12 is a default whose label is text.
  EXPECT_EQ(*software_label_by_id("12"), std::optional<std::string>("Google Chrome"));
  // A missing id, a NULL label, a blob label and a non-number id all give an ok result holding
  // nullopt, never an error.
  for (const std::string id : {"999", "16", "17", "abc"}) {
    auto label = software_label_by_id(id);
    ASSERT_TRUE(label.ok()) << label.error();
    EXPECT_EQ(*label, std::nullopt) << id;
  }
}

TEST_F(StoreTest, ConcurrentFirstListingsWriteTheDefaultsOnce) {
  constexpr int kThreads = 4;
  // The latch releases all four threads together, so their first listings race to seed the same
  // empty database.
  std::latch start(kThreads);
  // The placeholder error stays in place if a thread never stores its result.
  std::vector<Result<std::vector<SqlRow>>> results(kThreads, fail("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Even threads list apps and odd threads list settings, two of each racing per table.
      results[i] = (i % 2 == 0) ? load_softwares_list() : load_settings();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(results[i].ok()) << results[i].error();
    EXPECT_EQ(results[i]->size(), i % 2 == 0 ? 15u : 2u);
  }
  // Counting rows straight from the tables shows that no racing thread wrote the defaults a second
  // time.
  EXPECT_EQ(query("SELECT rowid FROM softwares_list").size(), 15u);
  EXPECT_EQ(query("SELECT rowid FROM settings").size(), 2u);
}

// A seeding that fails part-way (here an insert refused by a trigger once a few rows are in,
// as a kill or a full disk would cut it) leaves the table empty, so the next listing, once the
// fault is gone, writes every default row.
TEST_F(StoreTest, ASeedingCutShortLeavesNoPartOfTheDefaults) {
  struct Case {
    const char* table;
    int rows_before_fault;
    const std::vector<DefaultEntry>& defaults;
    Result<std::vector<SqlRow>> (*load)();
  };
  // rows_before_fault lets 11 of the 15 apps, or 1 of the 2 settings, go in before the trigger
  // aborts.
  for (const Case& c : {Case{"softwares_list", 11, default_softwares, load_softwares_list},
                        Case{"settings", 1, default_settings, load_settings}}) {
    SCOPED_TRACE(c.table);
    std::string table = c.table;
    run("CREATE TABLE " + table + " (name TEXT,label TEXT,active BOOLEAN)");
    // The WHEN counts rows already in the table, so the insert after the Nth raises ABORT, which
    // SQLite reports as constraint error code 19.
    run("CREATE TRIGGER fault BEFORE INSERT ON " + table + " WHEN (SELECT count(*) FROM " + table +
        ") >= " + std::to_string(c.rows_before_fault) +
        " BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
    EXPECT_THAT(c.load().error(), StartsWith("Process sql error: code 19"));
    // The table is empty, not cut short: the rows inserted before the fault were undone with it.
    EXPECT_TRUE(query("SELECT rowid FROM " + table).empty());

    run("DROP TRIGGER fault");
    auto rows = c.load();
    ASSERT_TRUE(rows.ok()) << rows.error();
    expect_defaults(parsed(*rows), c.defaults);
  }
}

TEST_F(StoreTest, EveryOperationFailsWithTheOpeningErrorWithoutTheDbFolder) {
  // Without the folder SQLite cannot open the file, its code 14.
  std::filesystem::remove(folder_ / "db");
  const std::string opening = "Database opening error: code 14";
  EXPECT_THAT(load_softwares_list().error(), StartsWith(opening));
  EXPECT_THAT(load_settings().error(), StartsWith(opening));
  EXPECT_THAT(add_software("a", "b").error(), StartsWith(opening));
  EXPECT_THAT(delete_software("1").error(), StartsWith(opening));
  EXPECT_THAT(software_label_by_id("1").error(), StartsWith(opening));
  EXPECT_THAT(set_software_active(1, true).error(), StartsWith(opening));
  EXPECT_THAT(set_setting_active(1, true).error(), StartsWith(opening));
  // No operation created the folder again.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "db"));
}

TEST_F(StoreTest, AFolderWhereTheFileShouldBeIsAnError) {
  // A directory stands at the database file's path.
  std::filesystem::create_directory(database_file());
  EXPECT_EQ(load_softwares_list().error(),
            "Refused ./db/application.v2.4.db: it is a folder, not a file");
  EXPECT_TRUE(std::filesystem::is_directory(database_file()));
}

TEST_F(StoreTest, AFileThatIsNotADatabaseIsReportedUntouched) {
  // 2048 bytes with no SQLite header make SQLite report code 26.
  const std::string junk(2048, 'q');
  std::ofstream(database_file()) << junk;
  EXPECT_EQ(load_softwares_list().error(), "Select row error: code 26: file is not a database");
  EXPECT_EQ(add_software("a", "b").error(),
            "Failed to check for duplicates: Select row error: code 26: file is not a database");
  EXPECT_EQ(delete_software("1").error(),
            "Failed to delete rows: Process sql error: code 26: file is not a database");
  EXPECT_EQ(software_label_by_id("1").error(),
            "Failed to retrieve software label by id: Select row error: code 26: file is not a "
            "database");
  EXPECT_EQ(set_setting_active(1, true).error(),
            "Process sql error: code 26: file is not a database");
  // The file keeps its size: no failing operation wrote to it.
  EXPECT_EQ(std::filesystem::file_size(database_file()), junk.size());
}

// The first listing of a new database on a full disk, in a child process: a file system of one
// page, filled, is mounted over ./db in a mount namespace of the child's own, so that it goes
// with the child however the child ends. The outcome comes back through a pipe.
std::string first_listing_on_a_full_disk() {
  // Making "/" recursively private in the new namespace keeps the tmpfs mount from reaching the
  // parent's namespace.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
    return std::string("no mount namespace: ") + std::strerror(errno);
  // A 4k tmpfs holds a single page, which the filler then takes.
  if (::mount("tmpfs", "db", "tmpfs", 0, "size=4k,mode=0755") != 0)
    return std::string("no tmpfs: ") + std::strerror(errno);
  int filler = ::open("db/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  char page[4096] = {};
  // Writing until write fails; a full file system sets errno to ENOSPC.
  while (::write(filler, page, sizeof page) > 0) {
  }
  if (errno != ENOSPC) return std::string("not filled: ") + std::strerror(errno);
  auto listed = load_settings();
  // The text goes back to the parent, which compares it with the expected error.
  return listed ? "listed" : listed.error();
}

TEST_F(StoreTest, ATableThatCannotBeMadeOnAFullDiskNamesTheFullDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  pid_t child = ::fork();
  if (child == 0) {
    std::string outcome = first_listing_on_a_full_disk();
    // _exit skips the atexit handlers and stdio buffers copied from the parent; the exit code is 1
    // if the pipe write failed.
    _exit(::write(ends[1], outcome.data(), outcome.size()) < 0);
  }
  ::close(ends[1]);
  std::string outcome;
  char buffer[512];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, got);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Code 13 is SQLite's full-disk error.
  EXPECT_EQ(outcome, "Process sql error: code 13: database or disk is full");
  // The parent's db folder stays empty: the tmpfs and its filler existed only in the child's
  // namespace.
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "db"));  // the child's file system went with it
}

// A lock held for a moment (another copy's store operation) delays the operations, which then
// all go through: no row is lost and no defaults are added twice.
TEST_F(StoreTest, ALockedDatabaseLosesNoRowAndGetsNoExtraDefaults) {
  ASSERT_TRUE(load_softwares_list().ok());
  ASSERT_TRUE(add_software("pluma", "Pluma").ok());
  {
    // All three operations run while the lock is held and must wait for it instead of failing.
    auto release = lock_for_a_moment();
    EXPECT_TRUE(load_softwares_list().ok());
    EXPECT_TRUE(add_software("xed", "Xed").ok());
    EXPECT_TRUE(set_software_active(1, false).ok());
  }
  auto rows = softwares();
  // 15 defaults, pluma and xed: the listing under the lock added no second set of defaults.
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[15].name, "pluma");
  EXPECT_EQ(rows[16].name, "xed");
  EXPECT_FALSE(rows[0].active);
}

// A crafted database whose listing never ends (a recursive view in the table's place) fails
// the listing instead of filling the memory.
TEST_F(StoreTest, AnEndlessListingIsAnError) {
  // The recursive CTE has no end, so the view yields rows without limit.
  run("CREATE VIEW softwares_list AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
      "FROM r) SELECT 'x' AS name, 'y' AS label, 1 AS active FROM r");
  // The store stops a listing after 10000 rows.
  EXPECT_EQ(load_softwares_list().error(), "Select row error: more than 10000 rows");
}

// Views in the settings' place whose rows never come, each row computing a large random blob:
// one larger than any value of the store fails at once, a smaller one at the statement's
// deadline, long before its steps run out.
TEST_F(StoreTest, AListingWhoseRowsNeverComeEndsAtTheLengthLimitOrTheDeadline) {
  const struct {
    int blob_bytes;
    const char* error;
  } cases[] = {
      {4000000, "Select row error: code 18: string or blob too big"},
      {4000, "Select row error: code 9: interrupted (ran past its deadline of 2 s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blob_bytes);
    // The WHERE is never true, so no row ever comes while each step computes a blob; 4000000 bytes
    // passes the length limit (code 18), 4000 bytes runs until the 2 s deadline interrupts it
    // (code 9).
    run("CREATE VIEW settings AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
        "SELECT 'auto_start_up' AS name, 'a' AS label, 1 AS active FROM r WHERE "
        "length(randomblob(" +
        std::to_string(c.blob_bytes) + ")) < 0");
    EXPECT_EQ(load_settings().error(), c.error);
    // Dropping the view lets the next case create one of the same name.
    run("DROP VIEW settings");
  }
}

// --- parse_list_row ---

SqlRow list_row(SqlValue id, SqlValue active) {
  // Name and label are fixed text, so only id and active vary between cases.
  return {{"id", std::move(id)},
          {"name", std::string("n")},
          {"label", std::string("l")},
          {"active", std::move(active)}};
}

// Integer ids keep their 64 bits, doubles are cut toward zero and clamped to [0, max] with NaN as
// 0, and text must be all decimal digits within range or it gives 0.
TEST(ParseListRowTest, IdForms) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    SqlValue id;
    std::uint64_t expected;
  } cases[] = {
      {std::int64_t{7}, 7},
      {std::int64_t{-1}, kMax},  // the 64 bits are kept
      {2.9, 2},
      {-3.5, 0},
      {std::nan(""), 0},
      {18446744073709551616.0, kMax},
      {1e30, kMax},
      {std::string("12"), 12},
      {std::string("abc"), 0},
      {std::string("12abc"), 0},
      {std::string(""), 0},
      {std::string("-4"), 0},
      {std::string("18446744073709551616"), 0},  // one past the range
      {std::string("18446744073709551615"), kMax},
  };
  for (const auto& c : cases) {
    auto row = parse_list_row(list_row(c.id, std::string("true")));
    ASSERT_TRUE(row.has_value());
    // The variant index in the message tells which kind of value failed.
    EXPECT_EQ(row->id, c.expected) << c.id.index();
  }
  // A blob id rejects the whole row rather than giving 0.
  EXPECT_FALSE(parse_list_row(list_row(SqlBlob{1}, std::string("true"))));
}

// Only the exact text "true" and the integer 1 count as active; "TRUE", "1", 1.0, 2 and blobs all
// read as off.
TEST(ParseListRowTest, ActiveForms) {
  const struct {
    SqlValue active;
    bool expected;
  } cases[] = {
      {std::string("true"), true},  {std::int64_t{1}, true},   {std::string("TRUE"), false},
      {std::string("True"), false}, {std::string("1"), false}, {1.0, false},
      {std::int64_t{2}, false},     {std::int64_t{0}, false},  {std::string("false"), false},
      {SqlBlob{1}, false},
  };
  for (const auto& c : cases) {
    auto row = parse_list_row(list_row(std::int64_t{1}, c.active));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->active, c.expected) << c.active.index();
  }
}

// A row is rejected when any of its four columns is missing or when name or label is not text.
TEST(ParseListRowTest, RejectedRows) {
  SqlRow complete = list_row(std::int64_t{1}, std::int64_t{1});
  ASSERT_TRUE(parse_list_row(complete));
  EXPECT_FALSE(parse_list_row(SqlRow{}));
  for (const char* column : {"id", "name", "label", "active"}) {
    SqlRow missing = complete;
    missing.erase(column);
    EXPECT_FALSE(parse_list_row(missing)) << column;
  }
  for (const char* column : {"name", "label"}) {
    for (const SqlValue& wrong : {SqlValue{std::int64_t{3}}, SqlValue{1.5}, SqlValue{SqlBlob{}}}) {
      SqlRow mistyped = complete;
      mistyped[column] = wrong;
      EXPECT_FALSE(parse_list_row(mistyped)) << column << wrong.index();
    }
  }
}

}  // namespace
}  // namespace quorbelin
