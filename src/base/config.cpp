#include "base/config.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace quorbelin {
namespace {

std::mutex config_lock;
std::optional<std::map<std::string, std::string>> config_lines;

std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::map<std::string, std::string> read_config_file() {
  std::map<std::string, std::string> values;
  std::ifstream file("quorbelin.conf");
  std::string line;
  while (std::getline(file, line)) {
    auto text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    values[trim(text.substr(0, equals))] = trim(text.substr(equals + 1));
  }
  return values;
}

std::string environment_name(const std::string& key) {
  std::string name = "QUORBELIN_" + key;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

}  // namespace

Result<std::string> config_value(const std::string& key) {
  if (const char* value = std::getenv(environment_name(key).c_str())) return std::string(value);
  std::lock_guard guard(config_lock);
  if (!config_lines) config_lines = read_config_file();
  auto found = config_lines->find(key);
  if (found == config_lines->end()) return fail("configuration value " + key + " is not set");
  return found->second;
}

void reload_config() {
  std::lock_guard guard(config_lock);
  config_lines.reset();
}

}  // namespace quorbelin
