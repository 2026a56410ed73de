#pragma once
// Debug descriptions of errors, the form in which a refused start reports its cause:
// «Os { code: 13, kind: PermissionDenied, message: "Permission denied" }» for a system error,
// «Custom { kind: AddrInUse, error: "Quorbelin already Running." }» for one of ours.

#include <string>
#include <string_view>
#include <system_error>

namespace quorbelin {

/// The text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);

/// The kind name of a system error, as «PermissionDenied» or «NotFound».
std::string error_kind_name(const std::error_code& error);

/// «Os { code: …, kind: …, message: "…" }» for a system error.
std::string system_error_debug(const std::error_code& error);

/// «Custom { kind: …, error: "…" }» for an error of the given kind and message.
std::string custom_error_debug(std::string_view kind, std::string_view message);

}  // namespace quorbelin
