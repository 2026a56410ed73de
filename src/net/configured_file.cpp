#include "net/configured_file.hpp"

#include "base/config.hpp"
#include "platform/trusted_file.hpp"

namespace quorbelin {

namespace {

// Far more than a bundle of every public certificate authority takes.
constexpr std::size_t kMaxCertificateBytes = 4 << 20;

}  // namespace

Result<std::optional<std::string>> read_configured_file(const std::string& key) {
  auto path = optional_config_file_path(key);
  if (!path) return fail(path.error());
  if (!*path) return std::optional<std::string>();
  auto content = platform::read_trusted_file(**path, kMaxCertificateBytes);
  if (!content) return fail(content.error());
  if (!*content) return fail("Cannot read " + (*path)->string() + ": it does not exist");
  return content;
}

}  // namespace quorbelin
