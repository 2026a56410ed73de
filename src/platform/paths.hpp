#pragma once
// The program's per-user data folder.

#include <filesystem>

#include "base/result.hpp"

namespace quorbelin {

/// The folder "Quorbelin" in the per-user application-data folder, created (with its parents)
/// when nothing exists there yet. Errors: "Fail to access APPDATA dir." when the data folder is
/// unknown, "Fail to create directories: " and the system error's description.
Result<std::filesystem::path> app_data_dir();

}  // namespace quorbelin
