#pragma once
// JSON text written straight from the events of a streaming parse, as the JSON writer prints
// a document, compact or indented, without building the document in between: time and memory
// stay linear in the text however many keys one object has. Every key is written as it comes,
// in document order, a repeated one too.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorbelin {

/// A handler for `nlohmann::json::sax_parse` that appends the parsed value's text to a string.
class JsonTextWriter {
 public:
  /// Appends to `out`: compact text when `indent` is negative, else each entry on a line of
  /// its own, `indent` spaces a level.
  explicit JsonTextWriter(std::string& out, int indent = -1);

  bool null();
  bool boolean(bool value);
  bool number_integer(std::int64_t value);
  bool number_unsigned(std::uint64_t value);
  bool number_float(double value, const std::string& lexeme);
  bool string(std::string& value);
  bool binary(nlohmann::ordered_json::binary_t& value);
  bool start_object(std::size_t size);
  bool key(std::string& key);
  bool end_object();
  bool start_array(std::size_t size);
  bool end_array();
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool scalar(const nlohmann::ordered_json& value);
  void write(const nlohmann::ordered_json& value);
  bool open(char bracket);
  bool close(char bracket);
  void start_entry();
  void new_line();

  std::string& out_;
  int indent_;
  nlohmann::detail::serializer<nlohmann::ordered_json> serializer_;
  // For each open container, innermost last: whether an entry was written into it yet.
  std::vector<bool> filled_;
  // A key was written and its value comes next, on the key's line.
  bool after_key_ = false;
};

}  // namespace quorbelin
