#include "store/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/error_text.hpp"
#include "base/flags.hpp"
#include "platform/paths.hpp"
#include "platform/trusted_file.hpp"

namespace quorbelin {

void ConnectionCloser::operator()(sqlite3* db) const {
  sqlite3_close(db);
}

namespace {

constexpr const char* kFolderName = "db";
constexpr const char* kFileName = "application.v2.4.db";
// Another process may hold the file for a moment (a backup, the user's own sqlite3): wait that
// long for it before giving up, polling at this pace.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockPoll = std::chrono::milliseconds(10);
// What one query may read. The store's lists are a few dozen short rows; a crafted database
// (an endless recursive view in a table's place) must end in an error, not in all the memory.
constexpr std::size_t kMaxRows = 10000;
constexpr std::size_t kMaxBytes = 8 << 20;
// The longest text or blob, and row, any statement may make. The store holds file names (at
// most 255 bytes) and short labels; a value past this is a crafted one.
constexpr int kMaxValueBytes = 4096;
// Virtual-machine steps and time one statement may take: a view that never yields a row must
// not hold the program, neither by endless cheap steps nor by steps that each take long. Both
// are checked every kStepsPerCheck steps.
constexpr int kStepsPerCheck = 1000;
constexpr std::uint64_t kMaxStepChecks = 10000;
constexpr auto kStatementDeadline = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

enum class Stop { none, steps, deadline };

// What the statement running on this thread has left, and why it was stopped: each connection
// is used by one thread, one statement at a time.
struct StatementBudget {
  std::uint64_t step_checks_left = 0;
  Clock::time_point deadline;
  Stop stopped = Stop::none;
};
thread_local StatementBudget budget;

// Set before the statement is prepared: preparing it may read the schema through the machine.
void start_budget() {
  budget = {kMaxStepChecks, Clock::now() + kStatementDeadline, Stop::none};
}

int out_of_budget(void*) {
  if (budget.step_checks_left == 0 || --budget.step_checks_left == 0) {
    budget.stopped = Stop::steps;
  } else if (Clock::now() > budget.deadline) {
    budget.stopped = Stop::deadline;
  }
  return budget.stopped != Stop::none;
}

std::string stop_reason(Stop stop) {
  if (stop == Stop::steps)
    return "more than " + std::to_string(kMaxStepChecks * kStepsPerCheck) + " steps";
  return "ran past its deadline of " +
         std::to_string(std::chrono::seconds(kStatementDeadline).count()) + " s";
}

// Waiting for another connection's lock is not the statement's own work, so the wait moves its
// deadline on by as long.
int wait_for_lock(void*, int attempt) {
  if (attempt * kLockPoll >= kLockWait) return 0;
  Clock::time_point before = Clock::now();
  std::this_thread::sleep_for(kLockPoll);
  budget.deadline += Clock::now() - before;
  return 1;
}

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite's own code and message when the connection has one, else the failing call's code;
// for a statement stopped by its budget, which limit stopped it.
std::string failure_description(sqlite3* db, int call_result) {
  int code = db ? sqlite3_errcode(db) : 0;
  if (code == 0) return "code " + std::to_string(call_result);
  std::string description = "code " + std::to_string(code) + ": " + sqlite3_errmsg(db);
  if (code == SQLITE_INTERRUPT && budget.stopped != Stop::none)
    description += " (" + stop_reason(budget.stopped) + ")";
  return description;
}

// Prepares and binds; on failure gives SQLite's description (without a prefix).
Result<Statement> prepare_bound(sqlite3* db, const std::string& sql,
                                const std::vector<SqlParam>& params) {
  start_budget();
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return fail(failure_description(db, rc));
  for (size_t i = 0; i < params.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    if (const auto* text = std::get_if<std::string>(&params[i])) {
      rc = sqlite3_bind_text(statement.get(), index, text->data(), static_cast<int>(text->size()),
                             SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_int64(statement.get(), index, std::get<std::int64_t>(params[i]));
    }
    if (rc != SQLITE_OK) return fail(failure_description(db, rc));
  }
  return statement;
}

// Length of the valid UTF-8 sequence starting at `at`, or 0 when it is malformed.
size_t utf8_sequence_length(const unsigned char* text, size_t size, size_t at) {
  unsigned char lead = text[at];
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > size) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((text[at + i] & 0xC0) != 0x80) return 0;
  }
  unsigned char second = text[at + 1];
  // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

// The column's text with every malformed byte replaced by U+FFFD.
std::string read_text(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
  std::string decoded;
  decoded.reserve(size);
  for (size_t at = 0; at < size;) {
    size_t length = utf8_sequence_length(text, size, at);
    if (length == 0) {
      decoded += "\xEF\xBF\xBD";
      ++at;
    } else {
      decoded.append(reinterpret_cast<const char*>(text + at), length);
      at += length;
    }
  }
  return decoded;
}

SqlBlob read_blob(sqlite3_stmt* statement, int column) {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
  int size = sqlite3_column_bytes(statement, column);
  return bytes ? SqlBlob(bytes, bytes + size) : SqlBlob{};
}

// Bytes a row's values take, as SQLite stores them (numbers count 8).
std::size_t row_bytes(sqlite3_stmt* statement, int columns) {
  std::size_t bytes = 0;
  for (int column = 0; column < columns; ++column) {
    int type = sqlite3_column_type(statement, column);
    bool sized = type == SQLITE_TEXT || type == SQLITE_BLOB;
    bytes += sized ? static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) : 8;
  }
  return bytes;
}

SqlRow read_row(sqlite3_stmt* statement, const std::vector<std::string>& names) {
  SqlRow row;
  for (int column = 0; column < static_cast<int>(names.size()); ++column) {
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_INTEGER:
        row[names[column]] = static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
        break;
      case SQLITE_FLOAT:
        row[names[column]] = sqlite3_column_double(statement, column);
        break;
      case SQLITE_TEXT:
        row[names[column]] = read_text(statement, column);
        break;
      case SQLITE_BLOB:
        row[names[column]] = read_blob(statement, column);
        break;
      default:  // SQLITE_NULL: the column has no entry.
        break;
    }
  }
  return row;
}

// Made with mode 0700 (its parent exists); anything already there is used as it is.
Status create_folder_if_absent(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("Fail to create directories: " +
                system_error_debug(std::error_code(errno, std::system_category())));
  return {};
}

// SQLite would make the file with the mode its build chose, readable by others, and gives
// its journal the file's mode. A failure is left to the opening to report.
void create_private_file_if_absent(const std::filesystem::path& file) {
  int descriptor = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor >= 0) ::close(descriptor);
}

}  // namespace

Result<std::filesystem::path> database_path() {
  std::filesystem::path file;
  if (use_app_data_dir.load()) {
    auto base = app_data_dir();
    if (!base) return fail(base.error());
    if (auto created = create_folder_if_absent(*base / kFolderName); !created)
      return fail(created.error());
    file = *base / kFolderName / kFileName;
  } else {
    // The working folder may be shared: a database that another user could have planted or
    // could change is refused, as the configuration file there is.
    file = std::filesystem::path(".") / kFolderName / kFileName;
    if (auto checked = platform::open_trusted_file(file); !checked) return fail(checked.error());
  }
  create_private_file_if_absent(file);
  return file;
}

Result<Connection> open_database(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    return fail("Database opening error: " + failure_description(db.get(), rc));
  }
  sqlite3_busy_handler(db.get(), wait_for_lock, nullptr);
  sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_progress_handler(db.get(), kStepsPerCheck, out_of_budget, nullptr);
  return db;
}

Result<std::vector<SqlRow>> select_rows(sqlite3* db, const std::string& sql,
                                        const std::vector<SqlParam>& params) {
  auto statement = prepare_bound(db, sql, params);
  if (!statement) return fail("Select row error: " + statement.error());
  sqlite3_stmt* raw = statement->get();
  std::vector<std::string> names;
  for (int column = 0; column < sqlite3_column_count(raw); ++column) {
    const char* name = sqlite3_column_name(raw, column);
    names.emplace_back(name ? name : "");
  }
  std::vector<SqlRow> rows;
  std::size_t bytes = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    bytes += row_bytes(raw, static_cast<int>(names.size()));
    if (rows.size() == kMaxRows)
      return fail("Select row error: more than " + std::to_string(kMaxRows) + " rows");
    if (bytes > kMaxBytes)
      return fail("Select row error: more than " + std::to_string(kMaxBytes) + " bytes");
    rows.push_back(read_row(raw, names));
  }
  // A step that fails part-way must not pass the rows read so far off as the whole result.
  if (rc != SQLITE_DONE) return fail("Select row error: " + failure_description(db, rc));
  return rows;
}

Status execute_sql(sqlite3* db, const std::string& sql, const std::vector<SqlParam>& params) {
  auto statement = prepare_bound(db, sql, params);
  if (!statement) return fail("Process sql error: " + statement.error());
  int rc;
  while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return fail("Process sql error: " + failure_description(db, rc));
  return {};
}

Status execute_change(sqlite3* db, const std::string& sql, const std::vector<SqlParam>& params) {
  if (Status done = execute_sql(db, sql, params); !done) return done;
  if (sqlite3_changes(db) == 0) return fail("Process sql error: the statement changed no row");
  return {};
}

}  // namespace quorbelin
