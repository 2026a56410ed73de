#pragma once
// The files that the configuration names for the web client and the installer check: the
// certificates they trust, read only when no other user could have put others in their place.

#include <optional>
#include <string>

#include "base/result.hpp"

namespace quorbelin {

/// The content of the file that the configuration value `key` names (an absolute path); none
/// when the key is not set. An error when the name is relative, nothing is there, or the file
/// is refused: another user could have written it or a folder on the way to it.
Result<std::optional<std::string>> read_configured_file(const std::string& key);

}  // namespace quorbelin
