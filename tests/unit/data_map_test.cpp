/*
 * Covers the encrypted dictionary files: how a key is derived from its text, how a folder is
 * listed, how a single file is decoded for printing, and how folders are loaded into a
 * ReverseTree. Each test writes files with chosen modification times into a scratch folder,
 * because a load merges files oldest first and the newest file wins a shorthand. A load stops at
 * the first bad file, keeps what earlier files merged and reports a fixed error text for each
 * stage. Further cases pin size and nesting limits against crafted input, the debug line that
 * names the refused file, and the program-level load that reads its key from the configuration in
 * the working directory.
 */
#include "engine/data_map.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../support/scratch_folder.hpp"
#include "base/config.hpp"
#include "base/flags.hpp"

namespace quorbelin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyText = "dGVzdCBrZXkgZm9yIHF1b3JiZWxpbiBkYXRhIG1hcHM";
constexpr const char* kKeyBytes = "test key for quorbelin data maps";

DataMapKey test_key() {
  // Dereferences without a check. Every test using it relies on the fixed key text decoding, which
  // DerivesTheKeyFromTheKeyText checks.
  return *derive_data_map_key(kKeyText);
}

std::string document_with(const std::string& shorthand_byte, const std::string& expansion) {
  // A complete one-entry document: longest_input_io 5 and a root holding one shorthand whose "o>"
  // value is the expansion.
  return R"({"longest_input_io": 5, "root": {")" + shorthand_byte + R"(": {"o>": ")" + expansion +
         R"("}}})";
}

class DataMap : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::make_scratch_folder("data_map_test");
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { fs::remove_all(folder); }

  // Writes a file and gives it a modification time `age` seconds in the past.
  fs::path write(const std::string& name, const std::string& bytes, int age = 100) {
    auto path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    // The age matters because loading and listing order files by modification time, not by name.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return path;
  }

  fs::path write_map(const std::string& name, const std::string& json, int age = 100) {
    // Produces a file the loader accepts. Tests that need a damaged stage instead call
    // seal_data_map and gzip_compress themselves.
    return write(name, *encode_data_map(test_key(), json), age);
  }

  Status load(ReverseTree& tree) { return load_data_map_folder(folder.string(), test_key(), tree); }

  // Collapses the outcome into one string, "decoded" or the error text, so each case is a single
  // comparison.
  std::string decode_error(const std::string& bytes) {
    auto path = write("x.map", bytes);
    auto result = print_data_map(test_key(), path.string());
    return result ? "decoded" : result.error();
  }

  fs::path folder;
};

TEST_F(DataMap, DerivesTheKeyFromTheKeyText) {
  auto key = derive_data_map_key(kKeyText);
  ASSERT_TRUE(key);
  EXPECT_EQ(std::string(key->begin(), key->end()), kKeyBytes);
}

TEST_F(DataMap, KeyTextErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The key text has 43 characters. Each carries 6 bits, 258 bits in all, enough for the 32 key
  // bytes. So 43 + 4 characters decode to 35 bytes and 3 characters to 2, and both are refused for
  // their byte count.
  for (const auto& [text, error] :
       {Case{std::string(kKeyText).substr(0, 42),
             "Key Decode Error: invalid length: 43 characters"},
        Case{std::string(kKeyText).substr(0, 5) + "!" + std::string(kKeyText).substr(6),
             "Key Decode Error: invalid character at offset 5"},
        Case{std::string(kKeyText).substr(0, 42) + "=",
             "Key Decode Error: invalid character at offset 42"},
        Case{std::string(kKeyText) + "abcd", "Expected a Vec of length 32 but it was 35"},
        Case{"abc", "Expected a Vec of length 32 but it was 2"}}) {
    auto key = derive_data_map_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error(), error);
  }
}

TEST_F(DataMap, ListsOnlyPlainFilesWithTheExactExtension) {
  for (const char* name : {"a.map", "b.MAP", "c.map.bak", ".map", "d.txt", "noext"})
    write(name, "x");
  fs::create_directory(folder / "e.map");
  fs::create_directory_symlink(folder / "e.map", folder / "f.map");
  fs::create_symlink(folder / "a.map", folder / "g.map");
  fs::create_symlink(folder / "missing", folder / "h.map");
  auto listed = list_directory(folder.string(), "map");
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& info : *listed) names.push_back(info.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.map", "g.map"}));
  // With no extension filter, 7 entries remain. These are the six plain files plus g.map, a link
  // to a plain file. The directory e.map, the directory link f.map and the dangling h.map are
  // never listed. With the "map" filter, b.MAP, c.map.bak and the bare .map are also dropped.
  EXPECT_EQ(list_directory(folder.string(), std::nullopt)->size(), 7u);
}

TEST_F(DataMap, ListingRecordsAndSortsByLastWriteTime) {
  write("new.map", "12345", 10);
  write("old.map", "1", 1000);
  auto listed = *list_directory(folder.string(), "map");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "old.map");
  EXPECT_EQ(listed[0].path, (folder / "old.map").string());
  EXPECT_EQ(listed[0].extention, "map");
  EXPECT_EQ(listed[1].file_size, 5u);
  // Entries come oldest first whatever their names. Here old.map (1000 s ago) comes before new.map
  // (10 s ago).
  EXPECT_LT(listed[0].last_write_time, listed[1].last_write_time);
  // Windows file times count from 1601: today is past 1.3e17.
  EXPECT_GT(listed[0].last_write_time, 130000000000000000ULL);
  auto form = debug_form(listed[1]);
  EXPECT_TRUE(form.starts_with(R"(directoryInformation { path: ")" + listed[1].path +
                               R"(", name: "new.map", extention: "map", creation_time: )"))
      << form;
  EXPECT_TRUE(form.ends_with(", file_size: 5 }")) << form;
}

TEST_F(DataMap, EqualTimesKeepTheListingOrder) {
  auto now = fs::file_time_type::clock::now();
  for (const char* name : {"p.map", "q.map", "r.map", "s.map"}) {
    write(name, "x");
    fs::last_write_time(folder / name, now);
  }
  std::vector<std::string> raw;
  // raw holds every entry in directory order. Only the four tied .map files exist, so this asserts
  // that the time sort is stable and leaves ties in directory order.
  for (const auto& entry : fs::directory_iterator(folder)) raw.push_back(entry.path().string());
  std::vector<std::string> listed;
  auto infos = list_directory(folder.string(), "map");
  for (const auto& info : *infos) listed.push_back(info.path);
  EXPECT_EQ(listed, raw);
}

TEST_F(DataMap, MissingFolderGivesNone) {
  EXPECT_FALSE(list_directory((folder / "none").string(), "map"));
  write("file", "x");
  // A path that is a regular file fails like a missing folder.
  EXPECT_FALSE(list_directory((folder / "file").string(), "map"));
}

// The tool prints a file's document as the JSON writer indents one, keys in document order,
// and a repeated key as it stands.
TEST_F(DataMap, PrintsTheDocumentOfAFile) {
  const std::string text = R"({"root": {"x": {"o>": "y\u0041\/\"", "e": {}, "l": [], "z": 1.5},
      "b": {"o>": [true, null, -3, {"k": [[], {}]}]}}, "longest_input_io": 5})";
  auto printed = print_data_map(test_key(), write_map("a.map", text).string());
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(*printed, nlohmann::ordered_json::parse(text).dump(2));
  // The expected text is spelled out because both "a" entries must appear, in document order and
  // as written.
  printed = print_data_map(test_key(),
                           write_map("a.map", R"({"root": {"a": 1, "a": {"o>": "2"}}})").string());
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(*printed,
            "{\n  \"root\": {\n    \"a\": 1,\n    \"a\": {\n      \"o>\": \"2\"\n    }\n  }\n}");
}

TEST_F(DataMap, DecodeErrors) {
  auto key = test_key();
  auto sealed = [&](const std::string& plaintext) { return *seal_data_map(key, plaintext); };
  // A sealed empty text is 140 bytes, so 139 bytes is one too few to hold even that.
  EXPECT_EQ(decode_error(std::string(139, '\0')), "Datamap file is too short to be a data map");
  EXPECT_EQ(decode_error(sealed("")), "Datamap data error");
  EXPECT_EQ(sealed("").size(), 140u);
  EXPECT_EQ(decode_error(sealed("not gzip")), "Datamap data error");
  // A gzip trailer ends with a 4-byte length after a 4-byte CRC. Cutting 4 bytes removes the
  // length, and inflation fails with the data error.
  auto truncated = gzip_compress(document_with("x", "y"));
  truncated.resize(truncated.size() - 4);
  EXPECT_EQ(decode_error(sealed(truncated)), "Datamap data error");
  // A bad UTF-8 sequence gets its own error, separate from JSON parsing.
  EXPECT_EQ(decode_error(sealed(gzip_compress("{\"root\": \"\xC3\x28\"}"))), "Data sequnce error");
  EXPECT_EQ(decode_error(sealed(gzip_compress(document_with("x", "y") + "x"))),
            "Data map parsing error");
  EXPECT_EQ(decode_error(sealed(gzip_compress(""))), "Data map parsing error");
  // What follows the first gzip member is not needed and is ignored.
  EXPECT_EQ(decode_error(sealed(gzip_compress(document_with("x", "y")) + "trailing")), "decoded");
  // Any other valid-length key text gives a different key. The file then fails authentication
  // rather than producing garbage.
  auto other = *derive_data_map_key(std::string(43, 'B'));
  EXPECT_EQ(decode_error(*encode_data_map(other, document_with("x", "y"))),
            "Datamap authentication error (damaged file or wrong key)");
  auto result = print_data_map(key, (folder / "absent.map").string());
  EXPECT_EQ(result.error(), "Datamap file opening error.");
}

TEST_F(DataMap, UnreadHeaderBytesDoNotMatterAndEveryOtherByteDoes) {
  auto good = *encode_data_map(test_key(), document_with("x", "y"));
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    auto changed = good;
    changed[pos] = static_cast<char>(changed[pos] ^ 0x5A);
    // Flipping bytes 0–3 or 32–139 still decodes, so the header's authenticated part is bytes
    // 4–31. The body from 140 on is authenticated too. For example, a change at byte 10 is an
    // authentication error, while one at byte 50 decodes.
    bool unread = pos < 4 || (pos >= 32 && pos < 140);
    EXPECT_EQ(decode_error(changed), unread ? "decoded"
                                            : "Datamap authentication error (damaged file or "
                                              "wrong key)")
        << "byte " << pos;
  }
}

TEST_F(DataMap, FolderErrors) {
  ReverseTree tree;
  EXPECT_EQ(load_data_map_folder((folder / "none").string(), test_key(), tree).error(),
            "Data map directory accessing error!");
  write("readme.txt", "x");
  // A folder that exists but holds no .map file fails with its own text, separate from a missing
  // folder.
  EXPECT_EQ(load(tree).error(), "Datamap files access error!");
  write_map("a.map", document_with("x", "y"));
  // A failed key is passed straight through as the load's error, with the folder never consulted.
  Result<DataMapKey> no_key = fail("Key Decode Error: invalid length: 1 characters");
  EXPECT_EQ(load_data_map_folder(folder.string(), no_key, tree).error(),
            "Key Decode Error: invalid length: 1 characters");
}

// The dictionary tool's form of the load names the folder or the file each error is about.
TEST_F(DataMap, LoadErrorsNameTheirFolderOrFile) {
  ReverseTree tree;
  // The result is empty on success. Otherwise it holds the failing path, here the folder, since it
  // has no map files.
  auto failed = load_data_map_files({{folder.string()}}, test_key(), tree);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->path, folder.string());
  EXPECT_EQ(failed->error, "Datamap files access error!");
  write_map("1.map", document_with("a", "first"), 300);
  auto damaged = write("2.map", *seal_data_map(test_key(), "not gzip"), 200);
  failed = load_data_map_files({{folder.string()}}, test_key(), tree);
  ASSERT_TRUE(failed);
  // 1.map (300 s old) merges first. The damaged 2.map is then the one named, with the decode
  // stage's error.
  EXPECT_EQ(failed->path, damaged.string());
  EXPECT_EQ(failed->error, "Datamap data error");
}

TEST_F(DataMap, NewerFilesWinTheMerge) {
  write_map("z_old.map",
            R"({"longest_input_io": 5, "root": {"x": {"o>": "old"}, "k": {"o>": "kept"}}})", 300);
  write_map("a_new.map", document_with("x", "new"), 100);
  ReverseTree tree;
  ASSERT_TRUE(load(tree));
  auto hit = [&](const std::string& text) { return tree.search(text).searchHits.at(0).output; };
  EXPECT_EQ(hit("x"), "new");
  EXPECT_EQ(hit("k"), "kept");
  // After the load the root's child vector holds no spare capacity.
  EXPECT_EQ(tree.children.capacity(), tree.children.size());
}

// The shipped folder and the user's load as one folder: oldest first whichever folder a file
// is in, so the newest file decides a shorthand that several define.
TEST_F(DataMap, FoldersLoadTogetherOldestFirst) {
  fs::create_directory(folder / "shipped");
  fs::create_directory(folder / "own");
  write_map("shipped/a.map",
            R"({"longest_input_io": 5, "root": {"x": {"o>": "a"}, "y": {"o>": "a"}}})", 300);
  write_map("own/b.map",
            R"({"longest_input_io": 40, "root": {"x": {"o>": "b"}, "y": {"o>": "b"}}})", 200);
  write_map("shipped/c.map", document_with("x", "c"), 100);
  ReverseTree tree;
  auto failed = load_data_map_files(
      {{(folder / "shipped").string()}, {(folder / "own").string(), true}}, test_key(), tree);
  ASSERT_FALSE(failed) << failed->error;
  auto hit = [&](const std::string& text) { return tree.search(text).searchHits.at(0).output; };
  // The oldest-first order runs across both folders. a (300 s), then own/b (200 s), then c (100
  // s). So x ends as c's and y as b's, since c does not define y.
  EXPECT_EQ(hit("x"), "c");
  EXPECT_EQ(hit("y"), "b");
  // b's 40 survives c's later 5, so the merged value is not simply the last file's.
  EXPECT_EQ(tree.longest_input_io, 40u);
}

// An optional folder (the user's) that is not there is left out; one that is there follows
// the rules of any folder, and no file in all of them is the error of an empty folder.
TEST_F(DataMap, FolderRulesOfSeveralFolders) {
  const std::string shipped = (folder / "shipped").string(), own = (folder / "own").string();
  fs::create_directory(shipped);
  write("not-a-folder", "x");
  const std::string file = (folder / "not-a-folder").string();
  struct Case {
    std::vector<DataMapFolder> folders;
    std::string path, error;
  };
  for (const auto& [folders, path, error] : std::vector<Case>{
           {{{shipped}, {own, true}}, shipped + ", " + own, "Datamap files access error!"},
           {{{shipped}, {own}}, own, "Data map directory accessing error!"},
           {{{shipped}, {file, true}}, file, "Data map directory accessing error!"},
       }) {
    ReverseTree tree;
    auto failed = load_data_map_files(folders, test_key(), tree);
    ASSERT_TRUE(failed) << path;
    EXPECT_EQ(failed->path, path);
    EXPECT_EQ(failed->error, error);
  }
  // The user's file alone, the shipped folder empty: loaded.
  fs::create_directory(own);
  write_map("own/mine.map", document_with("q", "mine"));
  ReverseTree tree;
  auto failed = load_data_map_files({{shipped}, {own, true}}, test_key(), tree);
  ASSERT_FALSE(failed) << failed->error;
  EXPECT_EQ(tree.search("q").searchHits.at(0).output, "mine");
}

// The tool's unpack reads a file as the loader does: what is no plain file is refused before
// anything is read from it (a FIFO would block the read for ever, a folder has no content).
TEST_F(DataMap, PrintingRefusesWhatIsNoPlainFile) {
  fs::create_directory(folder / "sub.map");
  // The FIFO is never opened. Opening it for reading would wait for a writer, so the refusal must
  // come from checking the file type first.
  ASSERT_EQ(::mkfifo((folder / "fifo.map").c_str(), 0600), 0);
  EXPECT_EQ(print_data_map(test_key(), (folder / "sub.map").string()).error(),
            "Refused " + (folder / "sub.map").string() + ": it is a folder, not a file");
  EXPECT_EQ(print_data_map(test_key(), (folder / "fifo.map").string()).error(),
            "Refused " + (folder / "fifo.map").string() + ": it is not a plain file");
}

TEST_F(DataMap, LoadStopsAtTheFirstDamagedFile) {
  write_map("1.map", document_with("a", "first"), 300);
  auto damaged = *encode_data_map(test_key(), document_with("b", "second"));
  // Flipping the last byte breaks authentication of the 200 s old file, which sits between a good
  // older and a good newer file.
  damaged.back() = static_cast<char>(damaged.back() ^ 1);
  write("2.map", damaged, 200);
  write_map("3.map", document_with("c", "third"), 100);
  ReverseTree tree;
  EXPECT_EQ(load(tree).error(), "Datamap authentication error (damaged file or wrong key)");
  // Only 1.map's 'a' is merged. The load stops at 2.map, so 3.map's 'c' never arrives.
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children[0].key, 'a');
}

// What a file's text gives through the whole load: wrong kinds and missing entries are
// absorbed, anything that is no JSON document (or no UTF-8) fails with the load's own text.
TEST_F(DataMap, DocumentFaultsThroughTheLoad) {
  struct Case {
    std::string json;
    std::string result;
    std::uint64_t look_back;
    std::optional<std::string> x;
  };
  for (const auto& [json, result, look_back, x] : std::vector<Case>{
           {document_with("x", "y"), "loaded", 5, "y"},
           {R"({"root": {"x": {"o>": "y"}}})", "loaded", 0, "y"},
           {R"({"longest_input_io": "5", "root": {"x": {"o>": 12}}})", "loaded", 0, "12"},
           {R"({"longest_input_io": 5})", "loaded", 5, std::nullopt},
           {R"({"longest_input_io": 5, "root": ["x"]})", "loaded", 5, std::nullopt},
           {R"({"longest_input_io": 5, "root": {"x": "y"}})", "loaded", 5, std::nullopt},
           {R"([{"longest_input_io": 5, "root": {"x": {"o>": "y"}}}])", "loaded", 0, std::nullopt},
           {R"({"longest_input_io": 5, "root": {"x": {"o>": "y"}, "x": {"o>": "z"}}})", "loaded", 5,
            "y"},
           {R"({"longest_input_io": 5, "root": {"x": {"o>": "y"}]})", "Data map parsing error", 0,
            std::nullopt},
           {R"({"longest_input_io": 5, "root": {"x": {"o>": "y"}})", "Data map parsing error", 0,
            std::nullopt},
           {R"({"longest_input_io": 5, "root": {"x": {"o>": "y",}}})", "Data map parsing error", 0,
            std::nullopt},
           {"{\"longest_input_io\": 5, \"root\": {\"x\": {\"o>\": \"\xC3\x28\"}}}",
            "Data sequnce error", 0, std::nullopt},
           // The encoding check comes first, even where the text is no JSON either.
           {"{\"root\": {\"x\": \"\xFF\"]", "Data sequnce error", 0, std::nullopt},
       }) {
    write_map("a.map", json);
    ReverseTree tree;
    auto status = load(tree);
    EXPECT_EQ(status ? "loaded" : status.error(), result) << json;
    EXPECT_EQ(tree.longest_input_io, look_back) << json;
    auto found = tree.search("x").searchHits;
    EXPECT_EQ(found.empty() ? std::nullopt : std::optional(found.at(0).output), x) << json;
  }
}

// A crafted file that would take the start-up's stack or memory fails the load with the stage's
// error, and a debug line names the file and the cause.
TEST_F(DataMap, HostileShapesFailTheLoadWithTheirCause) {
  const std::string deep_chain = R"({"longest_input_io": 5, "root": )" + [] {
    std::string text;
    // 400,000 nested objects lie far beyond the 512-level limit named in the expected debug line.
    for (int i = 0; i < 400000; ++i) text += R"({"a":)";
    return text + "{}" + std::string(400000, '}');
  }() + "}";
  // The depth limit inside an expansion is lower, 64 levels, so 100,000 nested arrays trip it.
  const std::string deep_value = R"({"longest_input_io": 5, "root": {"a": {"o>": )" +
                                 std::string(100000, '[') + std::string(100000, ']') + "}}}";
  struct Case {
    std::string plaintext;
    std::string error;
    std::string cause;
  } cases[] = {
      {gzip_compress(deep_chain), "Data map parsing error", "it is nested deeper than 512 levels"},
      {gzip_compress(deep_value), "Data map parsing error",
       "an expansion is nested deeper than 64 levels"},
      {gzip_compress(std::string((32 << 20) + 1, ' ')), "Datamap data error",
       "it inflates to more than 32 MiB"},
  };
  // The "Datamap refused" lines are only printed with debug output on. The flag is global and is
  // switched off again after the loop.
  debug_output = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    auto path = write("a.map", *seal_data_map(test_key(), c.plaintext));
    ReverseTree tree;
    ::testing::internal::CaptureStdout();
    auto status = load(tree);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status ? "loaded" : status.error(), c.error);
    EXPECT_NE(out.find("Datamap refused: " + path.string() + ": " + c.cause + "\n"),
              std::string::npos)
        << out;
    // A refused file leaves the tree untouched.
    EXPECT_TRUE(tree.children.empty());
  }
  debug_output = false;
  // The dictionary tool's decoder refuses the same texts before it makes a document of them.
  EXPECT_EQ(decode_error(*seal_data_map(test_key(), gzip_compress(deep_value))),
            "Data map parsing error");
}

// The expansion of `shorthand`, found by walking its bytes from the last; none when it has none.
std::optional<std::string_view> expansion_of(const ReverseTree& tree,
                                             const std::string& shorthand) {
  // The walk starts at the shorthand's last byte and goes one level deeper for each earlier byte,
  // so "9a" is found under 'a' and then '9'.
  const std::vector<TreeNode>* level = &tree.children;
  const TreeNode* node = nullptr;
  for (auto it = shorthand.rbegin(); it != shorthand.rend(); ++it) {
    auto found = std::find_if(level->begin(), level->end(),
                              [&](const TreeNode& child) { return child.key == *it; });
    if (found == level->end()) return std::nullopt;
    node = &*found;
    level = &node->children;
  }
  if (node == nullptr || !node->value) return std::nullopt;
  return *node->value;
}

// `count` keys "0", "1", ... in one object, each given `value` (a bare value for `"o>"`
// expansions, which then differ by key).
std::string object_of_keys(std::size_t count, const std::string& value) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i)
    text += (i ? ",\"" : "\"") + std::to_string(i) +
            "\":" + (value.empty() ? std::to_string(i % 10) : value);
  return text + "}";
}

// Dictionaries crafted to stall or bloat the load: each takes time and memory linear in its
// text, and what the load's files inflate to together is capped.
TEST_F(DataMap, CraftedDictionaryShapes) {
  struct Case {
    std::string shape;
    std::vector<std::string> plaintexts;
    std::string result;
    // The file refused, and why; none when the load succeeds.
    std::string refused_file;
    std::string cause;
    std::function<void(const ReverseTree&)> check;
  };
  const std::string wide_expansion = object_of_keys(400000, "");
  const std::string wide_node = object_of_keys(1000000, "{}");
  std::string siblings;
  for (int i = 0; i < 200000; ++i) siblings += ",\"s" + std::to_string(i) + "\":{}";
  auto large_text = [](std::size_t size) {
    return R"({"longest_input_io":5,"root":{"x":{"o>":")" + std::string(size, 'x') + "\"}}}";
  };
  // 20 MiB fits under the 32 MiB cap once but not twice, so the second file must fail on the
  // remaining share.
  const std::size_t within = 20 << 20;
  std::vector<Case> cases;
  cases.push_back(
      {"400,000 keys inside one expansion object",
       {gzip_compress(R"({"longest_input_io":5,"root":{"x":{"o>":)" + wide_expansion + "}}}")},
       "loaded",
       "",
       "",
       [&](const ReverseTree& tree) {
         // Written out whole, in document order.
         EXPECT_EQ(expansion_of(tree, "x"), wide_expansion);
       }});
  cases.push_back(
      {"one node of 1,000,000 keys, then 200,000 sibling nodes",
       {gzip_compress(R"({"longest_input_io":5,"root":{"a":)" +
                      wide_node.substr(0, wide_node.size() - 1) + R"(,"9x":{"o>":"deep"}})" +
                      siblings + R"(,"s":{"o>":"last"}}})")},
       "loaded",
       "",
       "",
       [](const ReverseTree& tree) {
         EXPECT_EQ(expansion_of(tree, "9a"), "deep");
         EXPECT_EQ(expansion_of(tree, "s"), "last");
         // Twelve nodes means the keys collapse by their first byte: 'a', the ten digits beneath
         // it and a single 's'. The 1,000,000 numbered keys and the 200,000 "s…" siblings do not
         // each become a node.
         EXPECT_EQ(count_tree(tree).nodes, 12u);
       }});
  // 10.map is written with the largest age (100 − 0) and loads first. At 60 MiB it alone exceeds
  // the cap, so nothing is merged.
  cases.push_back({"16 files, each one shorthand with a 60 MiB expansion",
                   std::vector<std::string>(16, gzip_compress(large_text(60 << 20))),
                   "Datamap data error", "10.map", "it inflates to more than 32 MiB",
                   [](const ReverseTree& tree) { EXPECT_TRUE(tree.children.empty()); }});
  cases.push_back({"16 files, each one shorthand with a 20 MiB expansion",
                   std::vector<std::string>(16, gzip_compress(large_text(within))),
                   "Datamap data error", "11.map",
                   "it inflates to more than the " +
                       std::to_string((32 << 20) - large_text(within).size()) +
                       " bytes that the files before it left of the load's 32 MiB",
                   [&](const ReverseTree& tree) {
                     // The file before the one refused stays merged.
                     auto x = expansion_of(tree, "x");
                     ASSERT_TRUE(x);
                     EXPECT_EQ(x->size(), within);
                   }});
  debug_output = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    for (std::size_t i = 0; i < c.plaintexts.size(); ++i)
      write(std::to_string(10 + i) + ".map", *seal_data_map(test_key(), c.plaintexts[i]),
            static_cast<int>(100 - i));
    ReverseTree tree;
    ::testing::internal::CaptureStdout();
    auto status = load(tree);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status ? "loaded" : status.error(), c.result);
    if (!c.cause.empty()) {
      EXPECT_NE(out.find("Datamap refused: " + (folder / c.refused_file).string() + ": " + c.cause +
                         "\n"),
                std::string::npos)
          << out;
    }
    c.check(tree);
    // The files are cleared between cases. Both 16-file cases reuse the names 10.map to 25.map,
    // and leftovers would change the next load.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
  }
  debug_output = false;
}

// A file whose text breaks off after a valid beginning adds nothing of that beginning, and the
// files after it are not read.
TEST_F(DataMap, ParsingErrorKeepsEarlierFilesAndNothingOfItsOwn) {
  write_map("1.map", document_with("a", "first"), 300);
  write_map("2.map", R"({"longest_input_io": 50, "root": {"b": {"o>": "second"}}, "x": [)", 200);
  // The newest file is never read, because 2.map fails first.
  write_map("3.map", document_with("c", "third"), 100);
  ReverseTree tree;
  EXPECT_EQ(load(tree).error(), "Data map parsing error");
  // 2.map's 50 is not applied. A file that fails parsing contributes nothing, not even the entries
  // before the break.
  EXPECT_EQ(tree.longest_input_io, 5u);
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children[0].key, 'a');
}

TEST_F(DataMap, ProgramLoadReadsMapDataInTheWorkingDirectory) {
  // The environment variable is cleared so the test depends on the key text written to
  // quorbelin.conf below.
  unsetenv("QUORBELIN_DATA_MAP_KEY_TEXT");
  std::ofstream(folder / "quorbelin.conf") << "data_map_key_text = " << kKeyText << "\n";
  fs::create_directory(folder / "map-data");
  write_map("map-data/a.map", document_with("q", "from the working directory"));
  auto previous = fs::current_path();
  fs::current_path(folder);
  reload_config();
  // The "./map-data/" path is relative, so it resolves against the working directory set just
  // above.
  auto status = load_data_map_folders({{"./map-data/"}});
  // The directory and configuration are restored before the assertion. A failing ASSERT would
  // otherwise leave the process inside the scratch folder that TearDown deletes.
  fs::current_path(previous);
  reload_config();
  ASSERT_TRUE(status) << status.error();
  // The result is read from the program-wide tree that load_data_map_folders fills, not from a
  // local ReverseTree.
  EXPECT_EQ(shorthand_tree().search("q").searchHits.at(0).output, "from the working directory");
}

}  // namespace
}  // namespace quorbelin
