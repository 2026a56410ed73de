#pragma once
// The program's per-user data folder.

#include <filesystem>

#include "base/result.hpp"

namespace quorbelin {

/// The folder "Quorbelin" in the per-user application-data folder, private to the user: made
/// with mode 0700 (its parents as well when missing); an existing one must be a folder (not a
/// link) of the user's, and is narrowed to 0700. Errors: "Fail to access APPDATA dir." when
/// the data folder is unknown, "Fail to create directories: " and the system error's
/// description when its parent cannot be made, else `platform::private_folder`'s.
Result<std::filesystem::path> app_data_dir();

}  // namespace quorbelin
