#pragma once
// The four configured values and the installer trust store. They come from configuration files
// of `key = value` lines ('#' starts a comment), read in order, a later file's keys overriding
// an earlier one's: by default only "quorbelin.conf" in the runtime folder; the program adds
// the user's own file after it. An environment variable QUORBELIN_<KEY in upper case>
// overrides them all. Nothing here is compiled in.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quorbelin {

/// The web service's scheme and host, without port or trailing slash.
inline constexpr const char* kServiceBaseAddress = "service_base_address";
/// The access token sent as the form field "token".
inline constexpr const char* kServiceAccessToken = "service_access_token";
/// The 43 base64 characters the data-map key is derived from.
inline constexpr const char* kDataMapKeyText = "data_map_key_text";
/// The https address of the web site's root page.
inline constexpr const char* kWebSiteAddress = "web_site_address";
/// A PEM file of the certificates trusted to sign installers.
inline constexpr const char* kInstallerTrustStore = "installer_trust_store";

/// Reads a configuration file: its text, none when it does not exist, or an error that
/// refuses it and says why.
using ConfigFileReader =
    std::function<Result<std::optional<std::string>>(const std::filesystem::path&)>;

/// The configuration files in the order they are read and how each is read (by default as
/// it is, unchecked); a file that does not exist is skipped. Takes effect at the next lookup.
void set_config_files(std::vector<std::filesystem::path> files, ConfigFileReader reader = {});

/// Reads one configured value. An error names the key that is missing, or the configuration
/// file that was refused (a refused file could have set any key).
Result<std::string> config_value(const std::string& key);

/// Reads a configured file name, which must be an absolute path: a relative one would name a
/// file in whatever folder the program was started in. An error when it is missing, empty or
/// relative.
Result<std::filesystem::path> config_file_path(const std::string& key);

/// `config_file_path` for a file that may be left out: none when the key is not set or empty.
Result<std::optional<std::filesystem::path>> optional_config_file_path(const std::string& key);

/// Reads the configuration files again on the next lookup (tests change them).
void reload_config();

}  // namespace quorbelin
