#pragma once
// The store's only way into SQLite: where the database file lies, one connection per store
// operation, and two statement runners whose values are always bound, never spliced into SQL.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.hpp"

struct sqlite3;

namespace quorbelin {

/// Bytes of a BLOB column.
using SqlBlob = std::vector<std::uint8_t>;

/// One non-NULL column value, by SQLite's storage class: Integer, Float, Text or Blob.
using SqlValue = std::variant<std::int64_t, double, std::string, SqlBlob>;

/// One result row: column name (as SQLite names the result column) to value; NULLs are absent.
using SqlRow = std::unordered_map<std::string, SqlValue>;

/// One positional statement parameter: a text or a signed 64-bit integer.
using SqlParam = std::variant<std::string, std::int64_t>;

/// Closes a connection with sqlite3_close.
struct ConnectionCloser {
  void operator()(sqlite3* db) const;
};

/// An open database connection, closed when it goes out of scope.
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

/// The database file's path: "./db/application.v2.4.db" in development mode, refused unless
/// no other user could have written it (`platform::open_trusted_file`); else in the folder "db"
/// under `app_data_dir`, made with mode 0700 when nothing is there. The file itself is made
/// empty with mode 0600 when its folder exists and it does not.
Result<std::filesystem::path> database_path();

/// Opens (creating when missing) the database file read-write. A file that another connection
/// holds locked is waited for a few seconds; a statement that runs for more than a few seconds
/// or steps without end is interrupted, and one that makes a value longer than any of the
/// store's (a few KiB) fails.
Result<Connection> open_database(const std::string& path);

/// Runs a query and gives its rows in SQLite's order; any prepare, bind or step failure is an
/// error "Select row error: " with SQLite's code and message, and so is a result of more rows
/// or bytes than any list of the store can hold.
Result<std::vector<SqlRow>> select_rows(sqlite3* db, const std::string& sql,
                                        const std::vector<SqlParam>& params = {});

/// Runs a statement that gives no rows; a failure is "Process sql error: " with SQLite's code and
/// message.
Status execute_sql(sqlite3* db, const std::string& sql, const std::vector<SqlParam>& params = {});

/// `execute_sql` for an INSERT, UPDATE or DELETE that must change a row: one that changes none
/// (no row matched, or a trigger dropped the change) fails with "Process sql error: the
/// statement changed no row".
Status execute_change(sqlite3* db, const std::string& sql,
                      const std::vector<SqlParam>& params = {});

}  // namespace quorbelin
