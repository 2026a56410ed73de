/*
 * Turns hand-written dictionary sources into the tree document that data-map files hold.
 * read_dictionary_sources expands each path into files, reads each whole and hands its text to
 * parse_dictionary_source, which splits it into lines and parses each with parse_line and
 * read_literal. build_tree_document then checks the entries in order with unreachable_reason and
 * for duplicates, and files each expansion under its reversed shorthand. Errors carry the entry's
 * "file:line" origin, and the first one stops the whole run.
 */
#include "engine/dictionary_source.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quorbelin {
namespace {

using json = nlohmann::ordered_json;

constexpr std::uint64_t kMinimumLookBack = 32;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::size_t skip_blanks(const std::string& line, std::size_t pos) {
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  return pos;
}

// Reads a JSON string literal that starts at `pos`; moves `pos` past it.
Result<std::string> read_literal(const std::string& line, std::size_t& pos) {
  // Scans for the closing quote, stepping over each backslash and the byte after it, so `"a\"b"`
  // ends at its last quote; the JSON parser then checks and unescapes the literal, and a bad
  // escape parses as a non-string value.
  std::size_t end = pos + 1;
  while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
  if (end >= line.size()) return fail("unterminated string");
  auto value = json::parse(line.substr(pos, end + 1 - pos), nullptr, false);
  if (!value.is_string()) return fail("invalid string");
  pos = end + 1;
  return value.get<std::string>();
}

Result<DictionaryEntry> parse_line(const std::string& line) {
  std::size_t pos = skip_blanks(line, 0);
  DictionaryEntry entry;
  // Callers pass only lines with a non-blank byte, so `pos` is inside the line here.
  if (line[pos] == '"') {
    auto literal = read_literal(line, pos);
    if (!literal) return fail("shorthand: " + literal.error());
    entry.shorthand = *literal;
  } else {
    // A bare shorthand also stops at '=', so `btw=by the way` gives "btw".
    auto end = pos;
    while (end < line.size() && !is_blank(line[end]) && line[end] != '=') ++end;
    entry.shorthand = line.substr(pos, end - pos);
    pos = end;
  }
  pos = skip_blanks(line, pos);
  if (pos >= line.size() || line[pos] != '=') return fail("expected `shorthand = expansion`");
  pos = skip_blanks(line, pos + 1);
  if (pos < line.size() && line[pos] == '"') {
    auto literal = read_literal(line, pos);
    if (!literal) return fail("expansion: " + literal.error());
    if (skip_blanks(line, pos) != line.size()) return fail("text after the expansion");
    entry.expansion = *literal;
  } else {
    // A bare expansion keeps its inner blanks and drops trailing ones. For `x =   ` the last
    // non-blank is the '=', which lies before `pos`, so the expansion is empty.
    auto end = line.find_last_not_of(" \t\r");
    entry.expansion = end == std::string::npos || end < pos ? "" : line.substr(pos, end + 1 - pos);
  }
  // Checked after the expansion, so `= foo` and `"" = x` both fail here.
  if (entry.shorthand.empty()) return fail("empty shorthand");
  return entry;
}

Result<std::string> read_file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(path + ": cannot be read");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> source_files(const std::string& path) {
  std::error_code error;
  // Any path that is not a folder is returned unchanged, and a missing file surfaces later as
  // "cannot be read".
  if (!std::filesystem::is_directory(path, error)) return {path};
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

Result<std::vector<DictionaryEntry>> parse_dictionary_source(const std::string& text,
                                                             const std::string& name) {
  std::vector<DictionaryEntry> entries;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    auto first = skip_blanks(line, 0);
    // Skipped lines still advance `number`, so origins match the file's own line numbers.
    if (first >= line.size() || line[first] == '#' || line[first] == '\r') continue;
    auto origin = name + ":" + std::to_string(number);
    auto entry = parse_line(line);
    if (!entry) return fail(origin + ": " + entry.error());
    entry->origin = origin;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Result<std::vector<DictionaryEntry>> read_dictionary_sources(
    const std::vector<std::string>& paths) {
  std::vector<DictionaryEntry> entries;
  // Entries keep path order, then file order. A shorthand repeated across files is caught only by
  // build_tree_document.
  for (const auto& path : paths) {
    for (const auto& file : source_files(path)) {
      auto text = read_file_text(file);
      if (!text) return fail(text.error());
      auto parsed = parse_dictionary_source(*text, file);
      if (!parsed) return fail(parsed.error());
      entries.insert(entries.end(), parsed->begin(), parsed->end());
    }
  }
  return entries;
}

std::string unreachable_reason(const DictionaryEntry& entry) {
  for (char c : entry.shorthand) {
    auto byte = static_cast<unsigned char>(c);
    // The first offending byte decides the message: "Ab\t" reports the capital, not the tab.
    if (byte >= 0x80) return "holds a character outside ASCII, which the search never reaches";
    if (c >= 'A' && c <= 'Z') return "holds a capital, which the search reads as lower case";
    if (byte < 0x20 || byte == 0x7F) return "holds a control character such as a tab";
  }
  // The boundary rule strips the first character of the expansion; without a space there it
  // would eat the text's first letter, and the walk would join the words.
  if (entry.shorthand[0] == ' ' && (entry.expansion.empty() || entry.expansion[0] != ' '))
    return "starts with a space, so its expansion must start with one too";
  return {};
}

std::uint64_t look_back_for(const std::vector<DictionaryEntry>& entries) {
  std::uint64_t longest = 0;
  for (const auto& entry : entries)
    longest = std::max<std::uint64_t>(longest, entry.shorthand.size());
  // A longest shorthand of 40 bytes gives 41; one of 10 bytes gives the minimum of 32.
  return std::max(longest + 1, kMinimumLookBack);
}

Result<json> build_tree_document(const std::vector<DictionaryEntry>& entries) {
  std::map<std::string, const DictionaryEntry*> seen;
  json root = json::object();
  for (const auto& entry : entries) {
    if (auto reason = unreachable_reason(entry); !reason.empty())
      return fail(entry.origin + ": shorthand " + json(entry.shorthand).dump() + " " + reason);
    // The first definition stays in the map, so the error names where the shorthand first
    // appeared.
    auto [earlier, fresh] = seen.emplace(entry.shorthand, &entry);
    if (!fresh)
      return fail(entry.origin + ": shorthand " + json(entry.shorthand).dump() +
                  " is defined already at " + earlier->second->origin);
    // Walks the shorthand from its last byte to its first, one single-byte key a level, creating
    // nodes as needed: "btw" ends at root["w"]["t"]["b"], whose "o>" key holds the expansion.
    // Shorthands that share an ending share nodes.
    json* node = &root;
    for (auto it = entry.shorthand.rbegin(); it != entry.shorthand.rend(); ++it)
      node = &(*node)[std::string(1, *it)];
    (*node)["o>"] = entry.expansion;
  }
  json document = json::object();
  // Computed over all entries, so the longest shorthand sets the look-back for the whole map.
  document["longest_input_io"] = look_back_for(entries);
  document["root"] = std::move(root);
  return document;
}

}  // namespace quorbelin
