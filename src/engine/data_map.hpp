#pragma once
// Data-map files: encrypted, gzip-compressed JSON documents in the shipped "map-data/" and the
// user's own, listed oldest first and merged into the shorthand tree at start-up.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "engine/reverse_tree.hpp"

namespace quorbelin {

/// The 32-byte AES-256 key of the data-map files.
using DataMapKey = std::array<unsigned char, 32>;

/// One listed file of a folder; times are Windows file times (100 ns since 1601-01-01 UTC).
struct directoryInformation {
  std::string path;
  std::string name;
  std::string extention;
  std::uint64_t creation_time = 0;
  std::uint64_t last_access_time = 0;
  std::uint64_t last_write_time = 0;
  std::uint64_t file_size = 0;
};

/// Debug form: `directoryInformation { path: "..", name: "..", ..., file_size: 12 }`.
std::string debug_form(const directoryInformation& info);

/// Lists the plain files of `folder` (with `extension`, exact match, when given), sorted
/// stably by last write time, oldest first; none when the folder cannot be read.
std::optional<std::vector<directoryInformation>> list_directory(
    const std::string& folder, const std::optional<std::string>& extension);

/// Reads, decrypts and inflates one data-map file and checks that its text is UTF-8; answers
/// the JSON text, which the loader parses straight into the tree.
Result<std::string> decode_data_map_text(const DataMapKey& key, const std::string& path);

/// `decode_data_map_text`, checked as the loader checks it, then written out with an indent of
/// two spaces, its keys in document order (the dictionary tool prints it).
Result<std::string> print_data_map(const DataMapKey& key, const std::string& path);

/// Decodes one data-map file and merges it into `tree`; on any error the tree is as it was.
Status load_data_map_file(const DataMapKey& key, const std::string& path, ReverseTree& tree);

/// Builds the key from the configured 43-character base64 key text.
Result<DataMapKey> derive_data_map_key(const std::string& key_text);

/// The process-wide key, derived once from the configuration value `data_map_key_text`.
const Result<DataMapKey>& data_map_key();

/// A folder of data-map files to load. An optional one (the user's own dictionary) is left
/// out when nothing is at its path; otherwise it must be a folder that can be listed.
struct DataMapFolder {
  std::string path;
  bool optional = false;
};

/// Loads the data-map files of `folders` into `shorthand_tree` with `data_map_key`.
Status load_data_map_folders(const std::vector<DataMapFolder>& folders);

/// Loads every data-map file of `folder` into `tree` (the dictionary tool and tests use this
/// form); a key that could not be derived fails the first decode, a file that other users
/// could change is refused, and so is a file whose text would take the load's texts, all
/// files together, past 32 MiB.
Status load_data_map_folder(const std::string& folder, const Result<DataMapKey>& key,
                            ReverseTree& tree);

/// The error that ended a load, and the folder or the file it is about (the folders, joined
/// by ", ", when it is about all of them).
struct DataMapLoadError {
  std::string path;
  std::string error;
};

/// `load_data_map_folder` of several folders, whose files load together as one folder's do:
/// oldest first, whichever folder each is in, and none at all is an error. The error also
/// names its folder or file (the dictionary tool prints both); none when every file loaded.
std::optional<DataMapLoadError> load_data_map_files(const std::vector<DataMapFolder>& folders,
                                                    const Result<DataMapKey>& key,
                                                    ReverseTree& tree);

/// Produces the bytes of a data-map file whose plaintext is `plaintext` (already gzipped).
Result<std::string> seal_data_map(const DataMapKey& key, const std::string& plaintext);

/// Produces the bytes of a data-map file holding `json_text` (the dictionary tool writes them).
Result<std::string> encode_data_map(const DataMapKey& key, const std::string& json_text);

/// Gzip-compresses `data` (one gzip member).
std::string gzip_compress(const std::string& data);

/// The decoding stages of `decode_data_map_text`, apart (the benchmark times them one by one):
/// decrypts the bytes of a whole file in place and answers the plaintext, or none when the
/// file is too short or its tag does not verify.
std::optional<std::string> decrypt_data_map(const DataMapKey& key, std::string file);

/// Inflates the first gzip member of `data`; an error on any fault of the stream and when it
/// inflates to more than a data map may hold.
Result<std::string> gzip_decompress(const std::string& data);

}  // namespace quorbelin
