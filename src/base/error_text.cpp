/*
 * Formats errors as debug text: a system error becomes code, kind name and quoted message, a
 * custom error its kind and quoted message. The kind name comes from a small table of error
 * conditions, with Uncategorized for all others.
 */
#include "base/error_text.hpp"

#include <cstdio>
#include <utility>

namespace quorbelin {

std::string debug_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

std::string error_kind_name(const std::error_code& error) {
  static const std::pair<std::errc, const char*> kinds[] = {
      {std::errc::permission_denied, "PermissionDenied"},
      {std::errc::operation_not_permitted, "PermissionDenied"},
      {std::errc::no_such_file_or_directory, "NotFound"},
      {std::errc::file_exists, "AlreadyExists"},
      {std::errc::not_a_directory, "NotADirectory"},
      {std::errc::is_a_directory, "IsADirectory"},
      {std::errc::read_only_file_system, "ReadOnlyFilesystem"},
      {std::errc::no_space_on_device, "StorageFull"},
      {std::errc::too_many_symbolic_link_levels, "FilesystemLoop"},
      {std::errc::filename_too_long, "InvalidFilename"},
      {std::errc::invalid_argument, "InvalidInput"},
      {std::errc::device_or_resource_busy, "ResourceBusy"},
      {std::errc::address_in_use, "AddrInUse"},
      {std::errc::address_not_available, "AddrNotAvailable"},
      {std::errc::connection_aborted, "ConnectionAborted"},
  };
  // Compared as error conditions, the first matching entry wins; two conditions both give
  // PermissionDenied.
  for (const auto& [condition, name] : kinds)
    if (error == condition) return name;
  return "Uncategorized";
}

std::string system_error_debug(const std::error_code& error) {
  return "Os { code: " + std::to_string(error.value()) + ", kind: " + error_kind_name(error) +
         ", message: " + debug_quoted(error.message()) + " }";
}

// The kind is written unquoted as given; only the message is quoted.
std::string custom_error_debug(std::string_view kind, std::string_view message) {
  return "Custom { kind: " + std::string(kind) + ", error: " + debug_quoted(message) + " }";
}

}  // namespace quorbelin
