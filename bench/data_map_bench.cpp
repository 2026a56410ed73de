// Load of a generated 100,000-shorthand data map, from file to trimmed tree, beside the
// three decoding stages alone, and the tree's own memory per node.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/data_map.hpp"
#include "synthetic_dictionary.hpp"

namespace quorbelin::bench {
namespace {

constexpr int kRounds = 7;

// The best of several rounds, in milliseconds: the least disturbed by other work.
double best_ms(const std::function<void()>& work) {
  double best = 1e100;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int run() {
  DataMapKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
  auto document = build_tree_document(synthetic_dictionary());
  auto json_text = document->dump();
  auto folder = std::filesystem::temp_directory_path() / "quorbelin_data_map_bench";
  std::filesystem::create_directories(folder);
  auto path = (folder / "bench.map").string();
  std::ofstream(path, std::ios::binary) << *encode_data_map(key, json_text);

  auto file = read_file(path);
  auto plaintext = *decrypt_data_map(key, file);
  auto text = *gzip_decompress(plaintext);
  double decrypt = best_ms([&] { decrypt_data_map(key, read_file(path)); });
  double inflate = best_ms([&] { gzip_decompress(plaintext); });
  double parse = best_ms([&] { auto parsed = nlohmann::ordered_json::parse(text); });
  ReverseTree tree;
  double load = best_ms([&] {
    tree = ReverseTree{};
    if (!load_data_map_folder(folder.string(), key, tree)) std::abort();
  });
  double stages = decrypt + inflate + parse;

  auto counts = count_tree(tree);
  auto structure = tree_structure_bytes(tree);
  std::printf("data map: %zu shorthands, file %zu bytes, JSON %zu bytes\n", kShorthandCount,
              file.size(), json_text.size());
  std::printf(
      "stages alone: read+decrypt %.2f ms, inflate %.2f ms, JSON parse %.2f ms, sum %.2f ms\n",
      decrypt, inflate, parse, stages);
  std::printf("whole load (file to trimmed tree): %.2f ms = %.2f x the stages (goal <= 1.5)\n",
              load, load / stages);
  std::printf(
      "tree: %zu nodes, %zu expansions; structure %zu bytes = %.1f bytes/node (goal < 64), "
      "node record %zu bytes; expansions %zu bytes apart\n",
      counts.nodes, counts.expansions, structure,
      static_cast<double>(structure) / static_cast<double>(counts.nodes), sizeof(TreeNode),
      tree_expansion_bytes(tree));
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace quorbelin::bench

int main() {
  return quorbelin::bench::run();
}
