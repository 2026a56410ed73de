#pragma once
// The four configured values and the installer trust store. They come from "quorbelin.conf"
// (`key = value` lines, '#' starts a comment) in the working directory; an environment
// variable QUORBELIN_<KEY in upper case> overrides a line. Nothing here is compiled in.

#include <string>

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

/// Reads one configured value; an error names the key that is missing.
Result<std::string> config_value(const std::string& key);

/// Reads the configuration file again on the next lookup (tests change it).
void reload_config();

}  // namespace quorbelin
