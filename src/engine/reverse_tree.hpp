#pragma once
// The shorthand dictionary: a tree of one-byte keys that spells every shorthand from its
// last byte to its first, so a lookup starts at the end of the typed text and walks back.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/search.hpp"
#include "engine/tree_text.hpp"

namespace quorbelin {

/// The deepest nesting of objects and arrays a data map's text may have: far more than any
/// shorthand is long, and little enough for the calls that walk a document level by level.
inline constexpr std::size_t kMaxNesting = 512;

/// The deepest nesting of objects and arrays inside one expansion ("o>") value.
inline constexpr std::size_t kMaxExpansionNesting = 64;

/// One node: the byte before its parent's byte in a shorthand, and maybe an expansion.
struct TreeNode {
  /// The first byte of the JSON key that created the node.
  char key = 0;
  /// The nodes for the byte that comes before this one, in first-insertion order.
  std::vector<TreeNode> children;
  /// The expansion of the shorthand ending here; none when none does. One pointer keeps
  /// the node at 40 bytes, most nodes having no expansion.
  TreeText value;
};

/// The shorthand tree. `ReverseTree{}` is the empty tree (no children, no value, look-back 0).
struct ReverseTree {
  /// The first level: one node per distinct last byte of the shorthands.
  std::vector<TreeNode> children;
  /// Never set by loading; kept for the document's shape.
  TreeText value;
  /// The greatest look-back of the loaded data maps; 0 when nothing is loaded.
  std::uint64_t longest_input_io = 0;

  ReverseTree() = default;
  /// Frees the nodes without a call per level.
  ~ReverseTree();
  ReverseTree(ReverseTree&& other) noexcept;
  ReverseTree& operator=(ReverseTree&& other) noexcept;

  /// Merges the JSON text of one decoded data map, building the nodes in document order as
  /// the text is parsed, without a document in between. Of two equal keys in one object the
  /// first counts; an "o>" object or array becomes its compact text, every key in it as
  /// written. An error, naming the cause, when the text is no JSON document or nests
  /// deeper than `kMaxNesting` (an expansion: `kMaxExpansionNesting`); the tree is then as
  /// it was.
  Status load_text(std::string_view json_text);

  /// Merges a document built in memory (the dictionary tool's and the tests' form).
  void load(const nlohmann::ordered_json& document);

  /// Releases the spare capacity of every children list of the tree.
  void shrink();

  /// Decides what replaces the end of `text` (the walk, boundary, number and caret rules).
  SearchResult search(std::string text) const;
};

/// The process-wide tree, created empty on first use (thread-safe).
ReverseTree& shorthand_tree();

/// Bytes the tree's structure holds: the nodes and the children lists, expansions excluded.
std::size_t tree_structure_bytes(const ReverseTree& tree);

/// Bytes the tree's expansions hold.
std::size_t tree_expansion_bytes(const ReverseTree& tree);

/// Number of nodes and number of expansions in the tree.
struct TreeCounts {
  std::size_t nodes = 0;
  std::size_t expansions = 0;
};

/// Counts the nodes and expansions of the tree.
TreeCounts count_tree(const ReverseTree& tree);

/// Calls `visit` with every shorthand of the tree and its expansion, a node's before its
/// children's, siblings in their order.
void for_each_shorthand(
    const ReverseTree& tree,
    const std::function<void(std::string_view shorthand, std::string_view expansion)>& visit);

}  // namespace quorbelin
