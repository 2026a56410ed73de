// quorbelin-map: the dictionary authors' tool. It packs readable dictionary sources into
// data-map files, unpacks them, and loads and tries a folder with the program's own loader
// and typing buffer.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/config.hpp"
#include "base/runtime_folder.hpp"
#include "engine/data_map.hpp"
#include "engine/dictionary_source.hpp"
#include "engine/replacement_template.hpp"
#include "engine/text_case.hpp"
#include "engine/typing_buffer.hpp"
#include "platform/process.hpp"

namespace quorbelin {
namespace {

// The parsed command line, shared by all four subcommands; each subcommand fills only the fields
// it registers below. folders starts as ./map-data/, which is what check and try use when no
// folder is named.
struct Options {
  std::string key_text;
  std::vector<std::string> sources;
  std::string output;
  std::string file;
  std::vector<std::string> folders{"./map-data/"};
  bool context_buffer = false;
  bool space_as_tab = false;
};

// Prints the message to standard error and returns 1, so a subcommand can return its value
// straight out of main as the exit status.
int report_error(const std::string& text) {
  std::cerr << text << "\n";
  return 1;
}

// The program's decoding errors name no path, its refusals of untrusted files do: the tool
// names the folder or file of each error once.
std::string about(const std::string& path, const std::string& error) {
  // Example: path "a.map" with error "bad header" gives "a.map: bad header"; an error that already
  // contains "a.map" passes through unchanged.
  return error.find(path) == std::string::npos ? path + ": " + error : error;
}

// An expansion's "$" that types nothing is the format's rule, not a fault: the tool says so
// and goes on.
void warn_of_empty_references(const std::string& origin, std::string_view shorthand,
                              std::string_view expansion) {
  // An empty warning means the expansion has no such reference, and nothing is printed. pack
  // passes "file: " as the origin, while check passes "".
  auto warning = empty_reference_warning(shorthand, expansion);
  if (!warning.empty()) std::cerr << "warning: " << origin << warning << "\n";
}

// A non-empty --key-text wins. Otherwise the configured key text is used, and a failed lookup
// becomes this result's error. Both texts are derived into a key the same way.
Result<DataMapKey> key_from(const Options& options) {
  if (!options.key_text.empty()) return derive_data_map_key(options.key_text);
  auto text = config_value(kDataMapKeyText);
  if (!text) return fail(text.error());
  return derive_data_map_key(*text);
}

// Parent folders are created first, so -o can name a new folder. The stream check after close()
// covers a failed open as well as a failed write. trunc replaces any existing file.
Status write_file(const std::string& path, const std::string& bytes) {
  auto parent = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.close();
  if (!file) return fail(path + ": cannot be written");
  return {};
}

// The steps run in a fixed order: key, sources, warnings, tree document, encoding, write. The
// first failure returns at once, so no file is written and no summary is printed unless every step
// before it succeeded.
int pack(const Options& options) {
  auto key = key_from(options);
  if (!key) return report_error(key.error());
  auto entries = read_dictionary_sources(options.sources);
  if (!entries) return report_error(entries.error());
  for (const auto& entry : *entries)
    warn_of_empty_references(entry.origin + ": ", entry.shorthand, entry.expansion);
  auto document = build_tree_document(*entries);
  if (!document) return report_error(document.error());
  // The tree document is serialised with dump() and encoded under the key into the file's bytes.
  auto bytes = encode_data_map(*key, document->dump());
  if (!bytes) return report_error(bytes.error());
  if (auto written = write_file(options.output, *bytes); !written)
    return report_error(written.error());
  std::cout << options.output << ": " << entries->size() << " shorthands, longest_input_io "
            << (*document)["longest_input_io"] << "\n";
  return 0;
}

int unpack(const Options& options) {
  auto key = key_from(options);
  if (!key) return report_error(key.error());
  // print_data_map decodes with the same key as pack, so a .map packed under another key text
  // fails here.
  auto printed = print_data_map(*key, options.file);
  if (!printed) return report_error(about(options.file, printed.error()));
  std::cout << *printed << "\n";
  return 0;
}

Status load_folders(const Options& options) {
  std::vector<DataMapFolder> folders;
  for (const auto& folder : options.folders) folders.push_back({folder});
  // key_from's Result is handed over whole, so a missing key is reported by the loader as a failed
  // file. All folders load into the one global shorthand_tree(), which check and try then read.
  auto failed = load_data_map_files(folders, key_from(options), shorthand_tree());
  if (failed) return fail(about(failed->path, failed->error));
  return {};
}

int check(const Options& options) {
  if (auto loaded = load_folders(options); !loaded) return report_error(loaded.error());
  for_each_shorthand(shorthand_tree(), [](std::string_view shorthand, std::string_view expansion) {
    warn_of_empty_references("", shorthand, expansion);
  });
  std::size_t files = 0;
  std::string named;
  for (const auto& folder : options.folders) {
    // Each folder's file count comes from listing its entries with the "map" extension; the names
    // are joined with ", " for the summary.
    files += list_directory(folder, "map")->size();
    named += (named.empty() ? "" : ", ") + folder;
  }
  // The expansion and node counts come from a walk over the tree, while longest_input_io is read
  // from the tree itself.
  auto counts = count_tree(shorthand_tree());
  std::cout << named << ": " << files << " files, " << counts.expansions << " shorthands, "
            << counts.nodes << " nodes, longest_input_io " << shorthand_tree().longest_input_io
            << "\n";
  return 0;
}

void feed(const std::string& text) {
  // A replacement is returned only when the typed text completes a shorthand. The tool then prints
  // how many characters would be erased and the text typed in their place.
  auto replacement = update_typing_buffer(text);
  if (replacement)
    std::cout << "clear_amount: " << replacement->clear_amount
              << ", new_text: " << quoted_text(replacement->new_text) << "\n";
}

// Feeds standard input as the key handling would: one character per key, invalid bytes
// dropped, a line break as Return (which resets the typing state).
int try_folder(const Options& options) {
  if (auto loaded = load_folders(options); !loaded) return report_error(loaded.error());
  bool context_buffer = options.context_buffer;
  // The reader answers true only for "context_buffer", and only when --context-buffer was given;
  // every other setting reads as false.
  set_setting_reader([context_buffer](const std::string& key) {
    return context_buffer && key == "context_buffer";
  });
  // All of standard input is read before any character is typed.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // The line break that ends the input is no Return: the buffer it would reset is the answer.
  if (input.ends_with('\n')) input.pop_back();
  // pos advances by each character's length even when the character is invalid, so a bad byte is
  // skipped rather than read again. Example: "é\nx" feeds "é" as one two-byte key, resets at the
  // line break, then feeds "x".
  for (std::size_t pos = 0; pos < input.size();) {
    const Utf8Char character = read_utf8_char(input, pos);
    const std::string key = input.substr(pos, character.length);
    pos += character.length;
    if (!character.valid) continue;
    if (key == "\n") {
      reset_typing_state();
    } else {
      // With --space-as-tab, a space reaches the buffer as "\t".
      feed(key == " " && options.space_as_tab ? "\t" : key);
    }
  }
  with_typing_state([](TypingState& state) {
    std::cout << "buffer: " << quoted_text(state.typing_buffer) << "\n";
  });
  return 0;
}

// Each CLI11 subcommand holds its own options, so the key option is registered once per
// subcommand; every registration writes the same key_text.
void add_key_option(CLI::App& command, Options& options) {
  command.add_option("-k,--key-text", options.key_text,
                     "the 43-character key text (default: QUORBELIN_DATA_MAP_KEY_TEXT, else "
                     "data_map_key_text of quorbelin.conf in the working folder, else of the "
                     "program's beside the tool)");
}

}  // namespace
}  // namespace quorbelin

int main(int argc, char** argv) {
  using namespace quorbelin;
  Options options;
  CLI::App app("Packs, unpacks, checks and tries Quorbelin dictionaries", "quorbelin-map");
  // Exactly one subcommand is required, so the final return reaches try_folder only when try was
  // the one given.
  app.require_subcommand(1);
  auto* pack_command = app.add_subcommand("pack", "readable sources -> one .map file");
  add_key_option(*pack_command, options);
  pack_command->add_option("-o,--output", options.output, "the .map file to write")->required();
  pack_command->add_option("sources", options.sources, "source files or folders of *.txt")
      ->required();
  auto* unpack_command = app.add_subcommand("unpack", "a .map file -> its JSON document");
  add_key_option(*unpack_command, options);
  unpack_command->add_option("file", options.file, "the .map file")->required();
  auto* check_command = app.add_subcommand("check", "load a folder as the program does");
  auto* try_command =
      app.add_subcommand("try", "load a folder, then type standard input into the buffer");
  for (auto* command : {check_command, try_command}) {
    add_key_option(*command, options);
    command
        ->add_option("folders", options.folders,
                     "the folders of the .map files (map-data/ of a runtime folder), loaded "
                     "together as the program loads the shipped and the user's own")
        ->capture_default_str();
  }
  try_command->add_flag("--context-buffer", options.context_buffer,
                        "switch the context_buffer setting on");
  try_command->add_flag("--space-as-tab", options.space_as_tab,
                        "feed spaces as tabs, as the Space key does when "
                        "user_space_rejoin_action is off");
  // On a parse error or --help, CLI11_PARSE returns from main with CLI11's exit code, before any
  // configuration is set.
  CLI11_PARSE(app, argc, argv);
  // The key of the program beside the tool (an installed one's, or a build's), unless the
  // working folder has a configuration of its own.
  set_config_files(
      {runtime_folder_of(platform::executable_path()) / "quorbelin.conf", "quorbelin.conf"});
  // The configuration files are set before dispatch because key_from may read data_map_key_text
  // from them.
  if (pack_command->parsed()) return pack(options);
  if (unpack_command->parsed()) return unpack(options);
  if (check_command->parsed()) return check(options);
  return try_folder(options);
}
