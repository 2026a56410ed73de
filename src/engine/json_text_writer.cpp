#include "engine/json_text_writer.hpp"

namespace quorbelin {

using json = nlohmann::ordered_json;

JsonTextWriter::JsonTextWriter(std::string& out, int indent)
    : out_(out), indent_(indent), serializer_(nlohmann::detail::output_adapter<char>(out), ' ') {}

bool JsonTextWriter::null() {
  return scalar(nullptr);
}
bool JsonTextWriter::boolean(bool value) {
  return scalar(value);
}
bool JsonTextWriter::number_integer(std::int64_t value) {
  return scalar(value);
}
bool JsonTextWriter::number_unsigned(std::uint64_t value) {
  return scalar(value);
}
bool JsonTextWriter::number_float(double value, const std::string&) {
  return scalar(value);
}
bool JsonTextWriter::string(std::string& value) {
  return scalar(std::move(value));
}
bool JsonTextWriter::binary(json::binary_t& value) {
  return scalar(json::binary(std::move(value)));
}

bool JsonTextWriter::start_object(std::size_t) {
  return open('{');
}
bool JsonTextWriter::end_object() {
  return close('}');
}
bool JsonTextWriter::start_array(std::size_t) {
  return open('[');
}
bool JsonTextWriter::end_array() {
  return close(']');
}

bool JsonTextWriter::key(std::string& key) {
  start_entry();
  write(std::move(key));
  out_ += indent_ < 0 ? ":" : ": ";
  after_key_ = true;
  return true;
}

bool JsonTextWriter::scalar(const json& value) {
  start_entry();
  write(value);
  return true;
}

// The library's own writer, for the escapes of strings and the forms of numbers.
void JsonTextWriter::write(const json& value) {
  serializer_.dump(value, false, false, 0);
}

bool JsonTextWriter::open(char bracket) {
  start_entry();
  out_ += bracket;
  filled_.push_back(false);
  return true;
}

// An empty container closes on its own line, as "{}" or "[]".
bool JsonTextWriter::close(char bracket) {
  bool filled = filled_.back();
  filled_.pop_back();
  if (filled) new_line();
  out_ += bracket;
  return true;
}

// Before a key, or a value that no key precedes: the separator from the entry before.
void JsonTextWriter::start_entry() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  new_line();
}

void JsonTextWriter::new_line() {
  if (indent_ < 0) return;
  out_ += '\n';
  out_.append(filled_.size() * static_cast<std::size_t>(indent_), ' ');
}

}  // namespace quorbelin
