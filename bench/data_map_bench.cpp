// Load of a generated 100,000-shorthand data map, from file to trimmed tree: the streaming
// loader beside the reference loader (the whole text parsed into an ordered document first,
// then walked into the tree), on the same file and in the same run, with the decoding stages
// alone and the memory that each loader's tree holds and the load needs on the way. First,
// the shapes of crafted files at two sizes, whose time per key must stay flat.

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "engine/data_map.hpp"
#include "engine/text_case.hpp"
#include "synthetic_dictionary.hpp"

namespace quorbelin::bench {
namespace {

// The reference loader, as the program loaded data maps before it streamed them.
namespace reference {

using json = nlohmann::ordered_json;

std::uint64_t declared_look_back(const json& document) {
  if (!document.is_object()) return 0;
  auto found = document.find("longest_input_io");
  if (found == document.end()) return 0;
  if (found->is_number_unsigned()) {
    auto value = found->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? value
                                                                                         : 0;
  }
  if (found->is_number_integer()) {
    auto value = found->get<std::int64_t>();
    return value > 0 && value <= std::numeric_limits<std::int32_t>::max()
               ? static_cast<std::uint64_t>(value)
               : 0;
  }
  return 0;
}

// Stored in the tree's own text form, so that both loaders build the same tree.
TreeText expansion_text(json& entry) {
  std::string text = entry.is_string() ? std::move(entry.get_ref<std::string&>()) : entry.dump();
  entry = nullptr;
  return TreeText(text);
}

TreeNode& find_or_append(std::vector<TreeNode>& parent, char key, std::size_t room) {
  for (auto& child : parent)
    if (child.key == key) return child;
  auto& child = parent.emplace_back();
  child.key = key;
  child.children.reserve(room);
  return child;
}

void insert(std::vector<TreeNode>& parent, char key, json& node) {
  auto& child = find_or_append(parent, key, node.is_object() ? node.size() : 0);
  if (!node.is_object()) return;
  auto expansion = node.find("o>");
  if (expansion != node.end() && !expansion->is_null()) child.value = expansion_text(*expansion);
  for (auto& [entry_key, entry] : node.items()) {
    if (entry_key == "o>" || entry.is_null() || entry_key.empty()) continue;
    insert(child.children, entry_key[0], entry);
  }
  child.children.shrink_to_fit();
}

void load(ReverseTree& tree, json document) {
  auto look_back = declared_look_back(document);
  json empty_root = json::object();
  json& root = document.is_object() && document.contains("root") && document["root"].is_object()
                   ? document["root"]
                   : empty_root;
  if (tree.longest_input_io == 0) {
    tree.children.clear();
    tree.children.shrink_to_fit();
    tree.value.reset();
    tree.children.reserve(root.size());
  }
  if (look_back > tree.longest_input_io) tree.longest_input_io = look_back;
  for (auto& [key, node] : root.items()) {
    if (!key.empty()) insert(tree.children, key[0], node);
  }
  tree.children.shrink_to_fit();
}

std::string read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Result<json> decode(const DataMapKey& key, const std::string& path) {
  auto plaintext = decrypt_data_map(key, read_whole_file(path));
  if (!plaintext) return fail("Datamap authentication error");
  // The library's inflate, which now reserves the text's size up front: the reference gains
  // from it too, so the ratio below understates the streaming loader's gain.
  auto text = gzip_decompress(*plaintext);
  plaintext.reset();
  if (!text) return fail("Datamap data error");
  if (!is_valid_utf8(*text)) return fail("Data sequnce error");
  auto document = json::parse(*text, nullptr, false);
  if (document.is_discarded()) return fail("Data map parsing error");
  return document;
}

Status load_folder(const std::string& folder, const DataMapKey& key, ReverseTree& tree) {
  auto files = list_directory(folder, "map");
  if (!files || files->empty()) return fail("no data-map files");
  for (const auto& file : *files) {
    auto document = decode(key, file.path);
    if (!document) return fail(document.error());
    load(tree, std::move(*document));
  }
  tree.shrink();
  return {};
}

}  // namespace reference

constexpr int kRounds = 9;

double elapsed_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// The best of several rounds, in milliseconds: the least disturbed by other work.
double best_ms(const std::function<void()>& work) {
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < kRounds; ++round) best = std::min(best, elapsed_ms(work));
  return best;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool same_nodes(const std::vector<TreeNode>& a, const std::vector<TreeNode>& b) {
  if (a.size() != b.size() || a.capacity() != b.capacity()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || !a[i].value != !b[i].value) return false;
    if (a[i].value && *a[i].value != *b[i].value) return false;
    if (!same_nodes(a[i].children, b[i].children)) return false;
  }
  return true;
}

using Loader = std::function<Status(ReverseTree&)>;

// One timed load into an empty tree: the heap the tree then holds (malloc's bytes in use,
// chunk overhead included), the process's peak resident size and the pages it first touched.
struct LoadFigures {
  double ms = 0;
  double warm_ms = 0;
  std::size_t held_bytes = 0;
  long peak_resident_kib = 0;
  long page_faults = 0;
};

std::size_t malloc_in_use() {
  auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

LoadFigures measure_load(const Loader& loader, ReverseTree& tree) {
  auto before = malloc_in_use();
  rusage usage_before{};
  getrusage(RUSAGE_SELF, &usage_before);
  LoadFigures figures;
  figures.ms = elapsed_ms([&] {
    if (!loader(tree)) std::abort();
  });
  rusage usage_after{};
  getrusage(RUSAGE_SELF, &usage_after);
  figures.held_bytes = malloc_in_use() - before;
  figures.peak_resident_kib = usage_after.ru_maxrss;
  figures.page_faults = usage_after.ru_minflt - usage_before.ru_minflt;
  return figures;
}

DataMapKey bench_key() {
  DataMapKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
  return key;
}

Loader loader_named(const std::string& name, const std::string& folder) {
  if (name == "streaming")
    return [folder](ReverseTree& tree) { return load_data_map_folder(folder, bench_key(), tree); };
  return [folder](ReverseTree& tree) { return reference::load_folder(folder, bench_key(), tree); };
}

constexpr int kWarmLoads = 3;

// `data_map_bench --load NAME FOLDER`: the first load of this fresh process (its heap still
// to be touched, as at the program's start-up), then the fastest of a few more into the same
// emptied tree (the heap's pages already touched), the figures printed.
int load_once(const std::string& name, const std::string& folder) {
  auto loader = loader_named(name, folder);
  ReverseTree tree;
  auto figures = measure_load(loader, tree);
  double warm_ms = std::numeric_limits<double>::max();
  for (int load = 0; load < kWarmLoads; ++load) {
    tree = ReverseTree{};
    warm_ms = std::min(warm_ms, measure_load(loader, tree).ms);
  }
  std::printf("%.6f %.6f %zu %ld %ld\n", figures.ms, warm_ms, figures.held_bytes,
              figures.peak_resident_kib, figures.page_faults);
  return 0;
}

// Each measured load runs in a process of its own, started afresh: loads of both loaders in
// one process would inherit each other's freed blocks and slow each other down, and a forked
// child would pay for copying the parent's pages.
LoadFigures measure_in_fresh_process(const std::string& name, const std::string& folder) {
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto command = self + " --load " + name + " " + folder;
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) std::abort();
  LoadFigures figures;
  int read = std::fscanf(output, "%lf %lf %zu %ld %ld", &figures.ms, &figures.warm_ms,
                         &figures.held_bytes, &figures.peak_resident_kib, &figures.page_faults);
  if (pclose(output) != 0 || read != 5) std::abort();
  return figures;
}

const LoadFigures& fastest(const std::vector<LoadFigures>& rounds) {
  return *std::min_element(rounds.begin(), rounds.end(),
                           [](const auto& a, const auto& b) { return a.ms < b.ms; });
}

double fastest_warm(const std::vector<LoadFigures>& rounds) {
  double best = std::numeric_limits<double>::max();
  for (const auto& round : rounds) best = std::min(best, round.warm_ms);
  return best;
}

// `count` keys "0", "1", ... in one object, each with `value`.
std::string object_of_keys(std::size_t count, const std::string& value) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i)
    text += (i ? ",\"" : "\"") + std::to_string(i * 7919 % 1000003) + "\":" + value;
  return text + "}";
}

void print_per_key(const char* shape, std::size_t keys, double ms) {
  std::printf("%s, %zu keys: %.1f ms, %.2f us per key\n", shape, keys, ms,
              ms * 1000 / static_cast<double>(keys));
}

// The shapes of crafted files: the time per key must not grow with the number of keys.
void print_crafted_shape_figures(const std::string& folder) {
  for (std::size_t keys : {100000, 400000}) {
    auto wide_root =
        R"({"longest_input_io": 3, "root": )" + object_of_keys(keys, R"({"o>": "x"})") + "}";
    print_per_key("one object, loaded and merged again", keys, best_ms([&] {
                    ReverseTree tree;
                    if (!tree.load_text(wide_root) || !tree.load_text(wide_root)) std::abort();
                  }));
    auto wide_expansion =
        R"({"longest_input_io": 3, "root": {"x": {"o>": )" + object_of_keys(keys, "1") + "}}}";
    print_per_key("keys inside one expansion object", keys, best_ms([&] {
                    if (!ReverseTree().load_text(wide_expansion)) std::abort();
                  }));
    std::string siblings;
    for (std::size_t i = 0; i < keys / 5; ++i) siblings += ",\"s" + std::to_string(i) + "\":{}";
    auto wide_then_siblings =
        R"({"longest_input_io": 3, "root": {"a": )" + object_of_keys(keys, "{}") + siblings + "}}";
    print_per_key("one node of that many keys, then a fifth as many siblings", keys, best_ms([&] {
                    if (!ReverseTree().load_text(wide_then_siblings)) std::abort();
                  }));
    auto path = folder + "/wide.map";
    std::ofstream(path, std::ios::binary) << *encode_data_map(bench_key(), wide_root);
    print_per_key("one node printed by the dictionary tool (unpack)", keys, best_ms([&] {
                    if (!print_data_map(bench_key(), path)) std::abort();
                  }));
    std::filesystem::remove(path);
  }
  // 16 files of one long expansion each: refused as the load's texts pass their limit, at the
  // first file or at the second.
  auto files = folder + "/large";
  for (std::size_t mebibytes : {20, 60}) {
    std::filesystem::create_directories(files);
    auto large = gzip_compress(R"({"longest_input_io": 3, "root": {"x": {"o>": ")" +
                               std::string(mebibytes << 20, 'x') + "\"}}}");
    for (int i = 0; i < 16; ++i)
      std::ofstream(files + "/" + std::to_string(i) + ".map", std::ios::binary)
          << *seal_data_map(bench_key(), large);
    double refused = best_ms([&] {
      ReverseTree tree;
      if (load_data_map_folder(files, bench_key(), tree)) std::abort();
    });
    std::printf("16 files of a %zu MiB expansion each: refused in %.1f ms\n", mebibytes, refused);
    std::filesystem::remove_all(files);
  }
}

int run() {
  auto key = bench_key();
  auto folder = (std::filesystem::temp_directory_path() / "quorbelin_data_map_bench").string();
  std::filesystem::create_directories(folder);
  print_crafted_shape_figures(folder);
  auto json_text = build_tree_document(synthetic_dictionary())->dump();
  auto path = folder + "/bench.map";
  std::ofstream(path, std::ios::binary) << *encode_data_map(key, json_text);
  auto file_size = std::filesystem::file_size(path);

  double decrypt = best_ms([&] { decrypt_data_map(key, reference::read_whole_file(path)); });
  auto plaintext = *decrypt_data_map(key, reference::read_whole_file(path));
  double inflate = best_ms([&] { (void)gzip_decompress(plaintext); });
  plaintext = {};
  double document_parse = best_ms([&] { auto parsed = nlohmann::ordered_json::parse(json_text); });
  double plain_parse = best_ms([&] {
    if (!nlohmann::json::accept(json_text)) std::abort();
  });
  auto json_size = json_text.size();
  json_text = {};

  // The rounds alternate which loader goes first, so neither always meets a warmer machine.
  std::vector<LoadFigures> streamed_rounds;
  std::vector<LoadFigures> reference_rounds;
  std::vector<double> ratios;
  std::vector<double> warm_ratios;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) reference_rounds.push_back(measure_in_fresh_process("reference", folder));
    streamed_rounds.push_back(measure_in_fresh_process("streaming", folder));
    if (round % 2 == 1) reference_rounds.push_back(measure_in_fresh_process("reference", folder));
    ratios.push_back(reference_rounds.back().ms / streamed_rounds.back().ms);
    warm_ratios.push_back(reference_rounds.back().warm_ms / streamed_rounds.back().warm_ms);
  }

  ReverseTree streamed;
  ReverseTree referenced;
  if (!loader_named("streaming", folder)(streamed) ||
      !loader_named("reference", folder)(referenced) ||
      !same_nodes(streamed.children, referenced.children) ||
      streamed.longest_input_io != referenced.longest_input_io) {
    std::fprintf(stderr, "the two loaders built different trees\n");
    return 1;
  }
  const auto& streamed_best = fastest(streamed_rounds);
  const auto& reference_best = fastest(reference_rounds);
  double stages = decrypt + inflate + plain_parse;
  auto counts = count_tree(streamed);
  auto structure = tree_structure_bytes(streamed);

  std::printf("data map: %zu shorthands, file %ju bytes, JSON %zu bytes\n", kShorthandCount,
              static_cast<std::uintmax_t>(file_size), json_size);
  std::printf(
      "stages alone: read+decrypt %.2f ms, inflate %.2f ms, JSON parse without a document "
      "%.2f ms (into an ordered document %.2f ms)\n",
      decrypt, inflate, plain_parse, document_parse);
  double streamed_warm = fastest_warm(streamed_rounds);
  double reference_warm = fastest_warm(reference_rounds);
  std::printf(
      "whole load (file to trimmed tree), %d fresh processes per loader, alternating:\n"
      "  first load of a process: streaming %.2f ms, reference %.2f ms (best of each); "
      "reference / streaming %.2f, median of the rounds' ratios %.2f (goal >= 3)\n"
      "  later loads, pages touched: streaming %.2f ms, reference %.2f ms; "
      "reference / streaming %.2f, median of the rounds' ratios %.2f (goal >= 3)\n",
      kRounds, streamed_best.ms, reference_best.ms, reference_best.ms / streamed_best.ms,
      median(ratios), streamed_warm, reference_warm, reference_warm / streamed_warm,
      median(warm_ratios));
  std::printf("streaming load = %.2f x the stages alone (read+decrypt + inflate + plain parse)\n",
              streamed_warm / stages);
  std::printf(
      "tree: %zu nodes, %zu expansions; structure %zu bytes = %.1f bytes/node (goal < 64), "
      "node record %zu bytes; expansions %zu bytes apart; both loaders' trees equal, list "
      "capacities included\n",
      counts.nodes, counts.expansions, structure,
      static_cast<double>(structure) / static_cast<double>(counts.nodes), sizeof(TreeNode),
      tree_expansion_bytes(streamed));
  std::printf(
      "heap the loaded tree holds (malloc in use): streaming %zu bytes, reference %zu bytes\n",
      streamed_best.held_bytes, reference_best.held_bytes);
  std::printf(
      "process peak resident size: streaming %ld KiB, reference %ld KiB; pages first touched "
      "by the load: streaming %ld, reference %ld\n",
      streamed_best.peak_resident_kib, reference_best.peak_resident_kib, streamed_best.page_faults,
      reference_best.page_faults);
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace quorbelin::bench

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--load")
    return quorbelin::bench::load_once(argv[2], argv[3]);
  return quorbelin::bench::run();
}
