#pragma once
// The two tables of the store (selected applications and settings) and every operation the rest
// of the program performs on them. Each operation opens its own connection and closes it before
// it returns.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "store/database.hpp"

namespace quorbelin {

/// One row of `softwares_list` or `settings` as the program uses it.
struct ListRow {
  std::uint64_t id = 0;
  std::string name;
  std::string label;
  bool active = false;
};

/// One default row written when a table is created or found empty.
struct DefaultEntry {
  const char* name;
  const char* label;
  bool active;
};

/// The 15 applications a fresh `softwares_list` holds, in row order.
extern const std::vector<DefaultEntry> default_softwares;
/// The 2 options a fresh `settings` table holds, in row order.
extern const std::vector<DefaultEntry> default_settings;

/// Converts a result row into a `ListRow`; nothing when the row lacks or mistypes a column.
std::optional<ListRow> parse_list_row(const SqlRow& row);

/// Every `softwares_list` row (columns id, name, label, active), creating and filling the table
/// first when it is missing or empty.
Result<std::vector<SqlRow>> load_softwares_list();

/// Every `settings` row, creating and filling the table first when it is missing or empty.
Result<std::vector<SqlRow>> load_settings();

/// Adds an application (active) unless a row with exactly this name exists.
Status add_software(const std::string& name, const std::string& label);

/// Removes the application whose rowid is the decimal text `id`; no matching row is an error.
Status delete_software(const std::string& id);

/// The label of the application whose rowid is the decimal text `id`; none when there is no such
/// row or its label is not a text.
Result<std::optional<std::string>> software_label_by_id(const std::string& id);

/// Sets `active` (stored as 1 or 0) of the `softwares_list` row with this rowid; no matching row
/// is an error.
Status set_software_active(std::uint64_t id, bool active);

/// Sets `active` (stored as 1 or 0) of the `settings` row with this rowid; no matching row is an
/// error.
Status set_setting_active(std::uint64_t id, bool active);

}  // namespace quorbelin
