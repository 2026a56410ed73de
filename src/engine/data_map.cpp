#include "engine/data_map.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>

#include "base/config.hpp"
#include "base/debug_log.hpp"
#include "engine/json_text_writer.hpp"
#include "engine/text_case.hpp"
#include "platform/file_times.hpp"
#include "platform/trusted_file.hpp"

namespace quorbelin {
namespace {

// File layout: 4 unread bytes, the nonce, the tag, unread bytes up to the ciphertext.
constexpr std::size_t kNonceOffset = 4;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagOffset = 16;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = 140;
constexpr std::size_t kChunkSize = 32 * 1024;
// The most text one load may inflate to, all its files together, and so the most one file may
// hold: the shipped dictionary is a few kilobytes of text, and a file that inflates without
// end, or many files that each inflate to nearly the limit, must fail the load rather than
// take the memory. A text costs some five times its size while it is parsed (the text, the
// parser's two copies of the longest token, the stored expansion), so a load stays within
// about 160 MB.
constexpr std::size_t kMaxTextSize = 32 << 20;
// Bytes the reader skips; the tool marks its files with them.
constexpr char kFileMark[] = "QMAP";
constexpr const char* kParsingError = "Data map parsing error";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_cipher_context() {
  return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
}

auto* bytes_of(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

std::string extension_of(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string size_limit() {
  return std::to_string(kMaxTextSize >> 20) + " MiB";
}

std::string too_large(const std::string& what) {
  return what + " more than " + size_limit();
}

// Why a text that inflates past `room`, what the load's earlier files left of the limit, is
// refused.
std::string inflates_past(std::size_t room) {
  if (room == kMaxTextSize) return too_large("it inflates to");
  return "it inflates to more than the " + std::to_string(room) +
         " bytes that the files before it left of the load's " + size_limit();
}

// A file refused for its content fails the load with the stage's error; the debug line says
// what exactly was wrong with it.
Error refused(const std::string& path, const std::string& cause, const char* error) {
  debug_log("Datamap refused: " + path + ": " + cause);
  return fail(error);
}

// A stable sort: files of the same time keep the order they were listed in.
void sort_oldest_first(std::vector<directoryInformation>& files) {
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.last_write_time < b.last_write_time;
  });
}

std::optional<directoryInformation> describe_entry(const std::filesystem::directory_entry& entry) {
  auto path = entry.path().string();
  auto times = platform::file_times(path);
  if (!times || !times->regular_file) return std::nullopt;
  auto name = entry.path().filename().string();
  auto extension = extension_of(name);
  directoryInformation info;
  info.path = path;
  info.name = is_valid_utf8(name) ? name : std::string();
  info.extention = is_valid_utf8(extension) ? extension : std::string();
  info.creation_time = times->creation_time;
  info.last_access_time = times->last_access_time;
  info.last_write_time = times->last_write_time;
  info.file_size = times->file_size;
  return info;
}

// Decrypts the ciphertext in place; false when the tag does not verify.
bool decrypt_in_place(const DataMapKey& key, std::string& file) {
  auto context = new_cipher_context();
  auto* data = bytes_of(file);
  int length = 0;
  auto cipher_size = static_cast<int>(file.size() - kHeaderSize);
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), data + kNonceOffset) != 1)
    return false;
  if (cipher_size > 0 && EVP_DecryptUpdate(context.get(), data + kHeaderSize, &length,
                                           data + kHeaderSize, cipher_size) != 1)
    return false;
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, data + kTagOffset) != 1)
    return false;
  return EVP_DecryptFinal_ex(context.get(), data + kHeaderSize + length, &length) == 1;
}

// A gzip member ends with its inflated size (modulo 4 GiB): the room the text will need when
// nothing follows the member, as it never does in the files the tool writes. Only a hint,
// bounded by a generous inflation ratio, so that a member with data after it costs no more
// than growing would.
std::size_t inflated_size_hint(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kMaxRatio = 16;
  if (size < 4) return 0;
  std::size_t hint = data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 |
                     static_cast<std::size_t>(data[size - 1]) << 24;
  return std::min(hint, size * kMaxRatio);
}

// Inflates the first gzip member to at most `room` bytes, reading the input through a 32 KiB
// window; what follows the member is not needed and is ignored.
Result<std::string> gunzip(const std::string& input, std::size_t room) {
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t size = input.size();
  const Error broken = fail("it is no gzip stream");
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return broken;
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);
  std::string out;
  out.reserve(std::min(inflated_size_hint(data, size), room));
  unsigned char buffer[kChunkSize];
  std::size_t consumed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (consumed == size) return broken;
      auto chunk = std::min(kChunkSize, size - consumed);
      stream.next_in = const_cast<unsigned char*>(data + consumed);
      stream.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return broken;
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
    if (out.size() > room) return fail(inflates_past(room));
  }
  return out;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64. The appended character means the text never ends in padding, so "=" is
// as invalid as any other foreign character. The faults name offsets only: the text is a secret.
Result<std::string> decode_base64(const std::string& text) {
  if (text.size() % 4 != 0)
    return fail("invalid length: " + std::to_string(text.size()) + " characters");
  std::string out;
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int value = base64_value(text[i]);
    if (value < 0) return fail("invalid character at offset " + std::to_string(i));
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
    }
  }
  return out;
}

// Whoever can change a dictionary file chooses what is typed into the user's applications:
// only a plain file that the user or root alone could have written is read, through the
// descriptor that was checked (so a folder or a FIFO is refused, never read).
Result<std::string> read_data_map_file(const std::string& path) {
  auto file = platform::read_trusted_file(path, kHeaderSize + kMaxTextSize);
  if (!file) return fail(file.error());
  if (!*file) return fail("Datamap file opening error.");
  return std::move(**file);
}

// The stages after the reading of the file, whose bytes `file` holds; the text may take up to
// `room` bytes.
Result<std::string> decode_file(const DataMapKey& key, const std::string& path, std::string file,
                                std::size_t room) {
  if (file.size() < kHeaderSize) return fail("Datamap file is too short to be a data map");
  auto plaintext = decrypt_data_map(key, std::move(file));
  if (!plaintext) return fail("Datamap authentication error (damaged file or wrong key)");
  auto text = gunzip(*plaintext, room);
  plaintext.reset();
  if (!text) return refused(path, text.error(), "Datamap data error");
  if (!is_valid_utf8(*text)) return fail("Data sequnce error");
  return std::move(*text);
}

}  // namespace

std::string debug_form(const directoryInformation& info) {
  return "directoryInformation { path: " + quoted_text(info.path) +
         ", name: " + quoted_text(info.name) + ", extention: " + quoted_text(info.extention) +
         ", creation_time: " + std::to_string(info.creation_time) +
         ", last_access_time: " + std::to_string(info.last_access_time) +
         ", last_write_time: " + std::to_string(info.last_write_time) +
         ", file_size: " + std::to_string(info.file_size) + " }";
}

std::optional<std::vector<directoryInformation>> list_directory(
    const std::string& folder, const std::optional<std::string>& extension) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::vector<directoryInformation> listed;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    auto info = describe_entry(*it);
    if (!info || (extension && extension_of(it->path().filename().string()) != *extension))
      continue;
    listed.push_back(std::move(*info));
  }
  sort_oldest_first(listed);
  return listed;
}

namespace {

// Loads one file into `tree`, its text taking at most `room` bytes; takes the text's size off
// `room`.
Status load_file(const DataMapKey& key, const std::string& path, ReverseTree& tree,
                 std::size_t& room) {
  auto file = read_data_map_file(path);
  if (!file) return fail(file.error());
  auto text = decode_file(key, path, std::move(*file), room);
  if (!text) return fail(text.error());
  if (auto loaded = tree.load_text(*text); !loaded)
    return refused(path, loaded.error(), kParsingError);
  room -= text->size();
  return {};
}

}  // namespace

Result<std::string> decode_data_map_text(const DataMapKey& key, const std::string& path) {
  auto file = read_data_map_file(path);
  if (!file) return fail(file.error());
  return decode_file(key, path, std::move(*file), kMaxTextSize);
}

Result<std::string> print_data_map(const DataMapKey& key, const std::string& path) {
  auto text = decode_data_map_text(key, path);
  if (!text) return fail(text.error());
  // The loader's own checks first: a text it refuses is no document to print either.
  if (auto shape = ReverseTree().load_text(*text); !shape)
    return refused(path, shape.error(), kParsingError);
  std::string printed;
  JsonTextWriter writer(printed, 2);
  nlohmann::json::sax_parse(*text, &writer);
  return printed;
}

Status load_data_map_file(const DataMapKey& key, const std::string& path, ReverseTree& tree) {
  std::size_t room = kMaxTextSize;
  return load_file(key, path, tree, room);
}

std::optional<std::string> decrypt_data_map(const DataMapKey& key, std::string file) {
  if (file.size() < kHeaderSize || !decrypt_in_place(key, file)) return std::nullopt;
  file.erase(0, kHeaderSize);
  return file;
}

Result<std::string> gzip_decompress(const std::string& data) {
  return gunzip(data, kMaxTextSize);
}

Result<DataMapKey> derive_data_map_key(const std::string& key_text) {
  // The 43 characters carry 258 bits; the appended character only fills the 33rd byte.
  auto decoded = decode_base64(key_text + "A");
  if (!decoded) return fail("Key Decode Error: " + decoded.error());
  if (decoded->size() != 33)
    return fail("Expected a Vec of length 32 but it was " +
                std::to_string(static_cast<long long>(decoded->size()) - 1));
  DataMapKey key;
  std::copy_n(decoded->begin(), key.size(), key.begin());
  return key;
}

const Result<DataMapKey>& data_map_key() {
  static const Result<DataMapKey> key = []() -> Result<DataMapKey> {
    auto text = config_value(kDataMapKeyText);
    if (!text) return fail(text.error());
    return derive_data_map_key(*text);
  }();
  return key;
}

Status load_data_map_folders(const std::vector<DataMapFolder>& folders) {
  if (auto failed = load_data_map_files(folders, data_map_key(), shorthand_tree()))
    return fail(failed->error);
  return {};
}

Status load_data_map_folder(const std::string& folder, const Result<DataMapKey>& key,
                            ReverseTree& tree) {
  if (auto failed = load_data_map_files({{folder}}, key, tree)) return fail(failed->error);
  return {};
}

std::optional<DataMapLoadError> load_data_map_files(const std::vector<DataMapFolder>& folders,
                                                    const Result<DataMapKey>& key,
                                                    ReverseTree& tree) {
  std::vector<directoryInformation> files;
  std::string named;
  for (const auto& folder : folders) {
    named += (named.empty() ? "" : ", ") + folder.path;
    std::error_code error;
    if (folder.optional && !std::filesystem::exists(folder.path, error) && !error) continue;
    auto listed = list_directory(folder.path, "map");
    if (!listed) return DataMapLoadError{folder.path, "Data map directory accessing error!"};
    files.insert(files.end(), listed->begin(), listed->end());
  }
  // The folders' files load as one folder's would: oldest first, so the newest file wins a
  // shorthand that several define, whichever folder it is in.
  sort_oldest_first(files);
  if (files.empty()) return DataMapLoadError{named, "Datamap files access error!"};
  for (const auto& file : files) {
    debug_log("Datamap Name: " + file.name);
    debug_log("Access Datamap: " + debug_form(file));
  }
  std::size_t room = kMaxTextSize;
  for (const auto& file : files) {
    if (!key) return DataMapLoadError{named, key.error()};
    if (auto loaded = load_file(*key, file.path, tree, room); !loaded)
      return DataMapLoadError{file.path, loaded.error()};
  }
  tree.shrink();
  return std::nullopt;
}

std::string gzip_compress(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::unique_ptr<z_stream, decltype(&deflateEnd)> guard(&stream, &deflateEnd);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = bytes_of(out);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  return out;
}

Result<std::string> seal_data_map(const DataMapKey& key, const std::string& plaintext) {
  std::string file(kHeaderSize, '\0');
  std::copy_n(kFileMark, 4, file.begin());
  file += plaintext;
  auto* data = bytes_of(file);
  auto context = new_cipher_context();
  int length = 0;
  if (RAND_bytes(data + kNonceOffset, kNonceSize) != 1 || !context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), data + kNonceOffset) != 1)
    return fail("encryption could not start");
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context.get(), data + kHeaderSize, &length, data + kHeaderSize,
                        static_cast<int>(plaintext.size())) != 1)
    return fail("encryption failed");
  if (EVP_EncryptFinal_ex(context.get(), data + kHeaderSize + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, data + kTagOffset) != 1)
    return fail("encryption failed");
  return file;
}

Result<std::string> encode_data_map(const DataMapKey& key, const std::string& json_text) {
  return seal_data_map(key, gzip_compress(json_text));
}

}  // namespace quorbelin
