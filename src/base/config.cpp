/*
 * Answers a key from its environment variable, else from key = value lines of the configuration
 * files, read once into a cached map. That cache, a refused file's error included, stands until
 * set_config_files or reload_config clears it. The path readers add an absolute-path rule.
 */
#include "base/config.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/runtime_folder.hpp"

namespace quorbelin {
namespace {

using ConfigLines = std::map<std::string, std::string>;

// Files stay none, meaning the default file, until set_config_files; an empty reader means
// read_unchecked.
struct ConfigSources {
  std::optional<std::vector<std::filesystem::path>> files;  // none: the default
  ConfigFileReader reader;
};

std::mutex config_lock;
ConfigSources sources;
// None until the first file lookup; then the map or the refusal error, kept until cleared.
std::optional<Result<ConfigLines>> config_lines;

std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// A failed existence check counts as a missing file, and no path here returns an error.
Result<std::optional<std::string>> read_unchecked(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::optional<std::string>();
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return std::optional<std::string>(text.str());
}

// Splits at the first '=' and only a leading '#' marks a comment: «k = a=b # c» gives k the value
// «a=b # c». A repeated key keeps its last value.
void read_config_lines(const std::string& text, ConfigLines& values) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    auto text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    values[trim(text.substr(0, equals))] = trim(text.substr(equals + 1));
  }
}

Result<ConfigLines> read_config_files() {
  auto files =
      sources.files.value_or(std::vector<std::filesystem::path>{runtime_path("./quorbelin.conf")});
  ConfigLines values;
  for (const auto& file : files) {
    auto text = sources.reader ? sources.reader(file) : read_unchecked(file);
    // The first refused file ends the read, and values from earlier files are dropped with it.
    if (!text) return fail(text.error());
    if (*text) read_config_lines(**text, values);
  }
  return values;
}

// For service_base_address the name is QUORBELIN_SERVICE_BASE_ADDRESS.
std::string environment_name(const std::string& key) {
  std::string name = "QUORBELIN_" + key;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

// The value of `key`: none when no source sets it; an error when a file was refused.
Result<std::optional<std::string>> lookup(const std::string& key) {
  // Read before the lock, so a set variable answers even when a configuration file is refused.
  if (const char* value = std::getenv(environment_name(key).c_str()))
    return std::optional<std::string>(value);
  std::lock_guard guard(config_lock);
  if (!config_lines) config_lines = read_config_files();
  if (!*config_lines) return fail(config_lines->error());
  auto found = (*config_lines)->find(key);
  if (found == (*config_lines)->end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Error not_set(const std::string& key) {
  return fail("configuration value " + key + " is not set");
}

}  // namespace

void set_config_files(std::vector<std::filesystem::path> files, ConfigFileReader reader) {
  std::lock_guard guard(config_lock);
  // Even an empty list is kept as given, so after set_config_files({}) no file is read, not even
  // the default.
  sources = {std::move(files), std::move(reader)};
  config_lines.reset();
}

Result<std::string> config_value(const std::string& key) {
  auto value = lookup(key);
  if (!value) return fail(value.error());
  if (!*value) return not_set(key);
  return **value;
}

Result<std::optional<std::filesystem::path>> optional_config_file_path(const std::string& key) {
  auto value = lookup(key);
  if (!value) return fail(value.error());
  // An empty value counts as not set.
  if (!*value || (*value)->empty()) return std::optional<std::filesystem::path>();
  std::filesystem::path path(**value);
  if (!path.is_absolute())
    return fail("configuration value " + key + " must be an absolute path, not \"" + **value +
                "\"");
  return std::optional<std::filesystem::path>(path);
}

Result<std::filesystem::path> config_file_path(const std::string& key) {
  auto path = optional_config_file_path(key);
  if (!path) return fail(path.error());
  if (!*path) return not_set(key);
  return **path;
}

void reload_config() {
  std::lock_guard guard(config_lock);
  config_lines.reset();
}

}  // namespace quorbelin
