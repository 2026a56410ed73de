#include "engine/reverse_tree.hpp"

#include <cstdint>
#include <limits>

namespace quorbelin {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kExpansionKey = "o>";

// Only a number written as a plain integer that fits 32 signed bits counts; a negative one
// cannot bound a look-back, so it counts as 0 like every other unusable value.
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

std::unique_ptr<std::string> expansion_text(json& entry) {
  std::string text = entry.is_string() ? std::move(entry.get_ref<std::string&>()) : entry.dump();
  entry = nullptr;
  text.shrink_to_fit();
  return std::make_unique<std::string>(std::move(text));
}

TreeNode& find_or_append(std::vector<TreeNode>& parent, char key, std::size_t room) {
  for (auto& child : parent)
    if (child.key == key) return child;
  auto& child = parent.emplace_back();
  child.key = key;
  child.children.reserve(room);
  return child;
}

void shrink_nodes(std::vector<TreeNode>& nodes) {
  nodes.shrink_to_fit();
  for (auto& node : nodes) shrink_nodes(node.children);
}

template <class Visit>
void visit_nodes(const std::vector<TreeNode>& nodes, Visit& visit) {
  for (const auto& node : nodes) {
    visit(node);
    visit_nodes(node.children, visit);
  }
}

}  // namespace

void ReverseTree::load(json document) {
  auto look_back = declared_look_back(document);
  json empty_root = json::object();
  json& root = document.is_object() && document.contains("root") && document["root"].is_object()
                   ? document["root"]
                   : empty_root;
  if (longest_input_io == 0) {
    children.clear();
    children.shrink_to_fit();
    value.reset();
    children.reserve(root.size());
  }
  if (look_back > longest_input_io) longest_input_io = look_back;
  for (auto& [key, node] : root.items()) {
    if (!key.empty()) insert(children, key[0], node);
  }
  children.shrink_to_fit();
}

void ReverseTree::insert(std::vector<TreeNode>& parent, char key, json& node) {
  auto& child = find_or_append(parent, key, node.is_object() ? node.size() : 0);
  if (!node.is_object()) return;
  auto expansion = node.find(kExpansionKey);
  if (expansion != node.end() && !expansion->is_null()) child.value = expansion_text(*expansion);
  for (auto& [entry_key, entry] : node.items()) {
    if (entry_key == kExpansionKey || entry.is_null() || entry_key.empty()) continue;
    insert(child.children, entry_key[0], entry);
  }
  child.children.shrink_to_fit();
}

void ReverseTree::shrink() {
  shrink_nodes(children);
}

ReverseTree& shorthand_tree() {
  static ReverseTree tree;
  return tree;
}

TreeCounts count_tree(const ReverseTree& tree) {
  TreeCounts counts;
  auto visit = [&](const TreeNode& node) {
    ++counts.nodes;
    if (node.value) ++counts.expansions;
  };
  visit_nodes(tree.children, visit);
  return counts;
}

std::size_t tree_structure_bytes(const ReverseTree& tree) {
  std::size_t bytes = sizeof(ReverseTree) + tree.children.capacity() * sizeof(TreeNode);
  auto visit = [&](const TreeNode& node) { bytes += node.children.capacity() * sizeof(TreeNode); };
  visit_nodes(tree.children, visit);
  return bytes;
}

std::size_t tree_expansion_bytes(const ReverseTree& tree) {
  std::size_t bytes = 0;
  auto visit = [&](const TreeNode& node) {
    if (!node.value) return;
    bytes += sizeof(std::string);
    // Texts longer than the in-place buffer live on the heap with their terminator.
    if (node.value->capacity() > 15) bytes += node.value->capacity() + 1;
  };
  visit_nodes(tree.children, visit);
  return bytes;
}

}  // namespace quorbelin
