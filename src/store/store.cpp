#include "store/store.hpp"

#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <mutex>

namespace quorbelin {

// The applications selected on a fresh database, by the executable name the window sensor
// sees: office, mail and text editors on; browsers and messengers off; the meeting app on.
const std::vector<DefaultEntry> default_softwares = {
    {"soffice.bin", "LibreOffice", true},
    {"thunderbird", "Thunderbird", true},
    {"evolution", "Evolution", true},
    {"gedit", "gedit", true},
    {"gnome-text-editor", "Text Editor", true},
    {"mousepad", "Mousepad", true},
    {"kate", "Kate", true},
    {"geany", "Geany", true},
    {"firefox-esr", "Firefox ESR", false},
    {"firefox", "Firefox", false},
    {"chromium", "Chromium", false},
    {"chrome", "Google Chrome", false},
    {"telegram-desktop", "Telegram", false},
    {"signal-desktop", "Signal", false},
    {"zoom", "Zoom", true},
};

const std::vector<DefaultEntry> default_settings = {
    {"auto_start_up", "Quorbelin Auto Start-Up", true},
    {"user_space_rejoin_action", "User Inserted Space Auto Rejoin", true},
};

namespace {

// The name and statements of one list table.
struct TableSql {
  const char* name;
  const char* select_all;
  const char* create;
  const char* insert;
  const std::vector<DefaultEntry>& defaults;
};

const TableSql kSoftwaresTable = {
    "softwares_list",
    "SELECT rowid AS id, name,label,active FROM softwares_list",
    "CREATE TABLE softwares_list (name TEXT,label TEXT,active BOOLEAN)",
    "INSERT INTO softwares_list (name,label,active) VALUES (?,?,?)",
    default_softwares,
};

const TableSql kSettingsTable = {
    "settings",
    "SELECT rowid AS id,name,label,active FROM settings",
    "CREATE TABLE settings (name TEXT,label TEXT,active BOOLEAN)",
    "INSERT INTO settings (name,label,active) VALUES (?,?,?)",
    default_settings,
};

// Two listings that met the same missing or empty table at once would otherwise both write
// the default rows.
std::mutex listing_lock;

Result<Connection> open_store() {
  auto path = database_path();
  if (!path) return fail(path.error());
  return open_database(path->string());
}

std::uint64_t id_from_float(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  // 2^64 is exactly representable; anything from there on saturates.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint64_t id_from_text(const std::string& text) {
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return id;
}

std::optional<std::uint64_t> parse_id(const SqlValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return static_cast<std::uint64_t>(*integer);
  }
  if (const auto* real = std::get_if<double>(&value)) return id_from_float(*real);
  if (const auto* text = std::get_if<std::string>(&value)) return id_from_text(*text);
  return std::nullopt;
}

const std::string* text_column(const SqlRow& row, const char* name) {
  auto found = row.find(name);
  return found == row.end() ? nullptr : std::get_if<std::string>(&found->second);
}

bool active_value(const SqlValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text == "true";
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer == 1;
  return false;
}

// Whether the schema holds anything by the table's name; an error counts as yes.
bool name_taken(sqlite3* db, const TableSql& table) {
  auto found = select_rows(db, "SELECT 1 FROM sqlite_master WHERE name = ?", {table.name});
  return !found || !found->empty();
}

// Creates the table when it is missing and writes its default rows when it was missing or read
// empty. A table that exists but could not be read is reported rather than having the defaults
// appended to rows that are still there; a table that could not be made (a full disk, a
// read-only file) is reported with the reason it could not.
Status write_defaults(sqlite3* db, const TableSql& table,
                      const Result<std::vector<SqlRow>>& first_read) {
  Status created = execute_sql(db, table.create);
  if (!first_read && !created) return name_taken(db, table) ? fail(first_read.error()) : created;
  for (const DefaultEntry& entry : table.defaults) {
    auto inserted = execute_change(db, table.insert,
                                   {entry.name, entry.label, entry.active ? "true" : "false"});
    if (!inserted) return inserted;
  }
  return {};
}

// One transaction: a seeding cut short by a failed write or a killed process leaves the table
// as it found it, so the next listing seeds it whole instead of keeping part of the defaults
// for good.
Result<std::vector<SqlRow>> seed_table(sqlite3* db, const TableSql& table,
                                       const Result<std::vector<SqlRow>>& first_read) {
  if (auto begun = execute_sql(db, "BEGIN"); !begun) return fail(begun.error());
  auto written = write_defaults(db, table, first_read);
  if (written) written = execute_sql(db, "COMMIT");
  if (!written) {
    (void)execute_sql(db, "ROLLBACK");  // fails harmlessly where SQLite rolled back already
    return fail(written.error());
  }
  return select_rows(db, table.select_all);
}

Result<std::vector<SqlRow>> load_table(const TableSql& table) {
  // Held for the whole listing: a second listing neither seeds the table again nor reads it
  // while the first is half-way through writing the defaults.
  std::lock_guard guard(listing_lock);
  auto db = open_store();
  if (!db) return fail(db.error());
  auto rows = select_rows(db->get(), table.select_all);
  if (rows && !rows->empty()) return rows;
  return seed_table(db->get(), table, rows);
}

void print_line(const char* text) {
  std::cout << text << std::endl;
}

Status set_active(const char* sql, std::uint64_t id, bool active) {
  auto db = open_store();
  if (!db) return fail(db.error());
  return execute_change(db->get(), sql,
                        {std::int64_t{active ? 1 : 0}, static_cast<std::int64_t>(id)});
}

}  // namespace

std::optional<ListRow> parse_list_row(const SqlRow& row) {
  if (row.empty()) return std::nullopt;
  auto id = row.find("id");
  auto active = row.find("active");
  const std::string* name = text_column(row, "name");
  const std::string* label = text_column(row, "label");
  if (id == row.end() || !name || !label || active == row.end()) return std::nullopt;
  auto parsed_id = parse_id(id->second);
  if (!parsed_id) return std::nullopt;
  return ListRow{*parsed_id, *name, *label, active_value(active->second)};
}

Result<std::vector<SqlRow>> load_softwares_list() {
  return load_table(kSoftwaresTable);
}

Result<std::vector<SqlRow>> load_settings() {
  return load_table(kSettingsTable);
}

Status add_software(const std::string& name, const std::string& label) {
  auto db = open_store();
  if (!db) return fail(db.error());
  auto found = select_rows(db->get(), "SELECT rowid FROM softwares_list WHERE name = ?", {name});
  if (!found) return fail("Failed to check for duplicates: " + found.error());
  if (!found->empty()) return fail("App '" + name + "' already exists in the list.");
  auto added =
      execute_change(db->get(), "INSERT INTO softwares_list (name,label,active) VALUES (?,?,?)",
                     {name, label, std::int64_t{1}});
  if (!added) return fail("Failed to add the app: " + added.error());
  print_line("Added the app successfully");
  return {};
}

Status delete_software(const std::string& id) {
  auto db = open_store();
  if (!db) return fail(db.error());
  auto deleted = execute_change(db->get(), "DELETE FROM softwares_list WHERE rowid = ?", {id});
  if (!deleted) return fail("Failed to delete rows: " + deleted.error());
  print_line("Successfully deleted");
  return {};
}

Result<std::optional<std::string>> software_label_by_id(const std::string& id) {
  auto db = open_store();
  if (!db) return fail(db.error());
  auto rows = select_rows(db->get(), "SELECT label FROM softwares_list WHERE rowid = ?", {id});
  if (!rows) return fail("Failed to retrieve software label by id: " + rows.error());
  if (rows->empty()) return std::optional<std::string>{};
  const std::string* label = text_column(rows->front(), "label");
  return label ? std::optional<std::string>{*label} : std::nullopt;
}

Status set_software_active(std::uint64_t id, bool active) {
  return set_active("UPDATE softwares_list SET active = ? WHERE rowid = ?", id, active);
}

Status set_setting_active(std::uint64_t id, bool active) {
  return set_active("UPDATE settings SET active = ? WHERE rowid = ?", id, active);
}

}  // namespace quorbelin
