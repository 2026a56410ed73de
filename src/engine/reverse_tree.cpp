#include "engine/reverse_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json_text_writer.hpp"

namespace quorbelin {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kExpansionKey = "o>";
constexpr std::uint64_t kLookBackLimit = std::numeric_limits<std::int32_t>::max();

TreeNode& find_or_append(std::vector<TreeNode>& parent, char key) {
  for (auto& child : parent)
    if (child.key == key) return child;
  auto& child = parent.emplace_back();
  child.key = key;
  return child;
}

// Merges the nodes of a loaded document into a tree that already holds some: missing nodes
// move over whole, existing ones take the newer expansion and merge their children. Level by
// level from a list of pending merges, so a deep tree needs no deep call stack; a list is
// complete (and trimmed) before the merges below it are queued, so their places stay put.
void merge_nodes(std::vector<TreeNode>& into, std::vector<TreeNode>&& from) {
  struct Merge {
    std::vector<TreeNode>* into;
    std::vector<TreeNode> from;
  };
  std::vector<Merge> pending;
  pending.push_back({&into, std::move(from)});
  // Places in the list being merged into, and the nodes whose children go below them.
  std::vector<std::pair<std::size_t, TreeNode*>> below;
  while (!pending.empty()) {
    auto [level, nodes] = std::move(pending.back());
    pending.pop_back();
    below.clear();
    for (auto& node : nodes) {
      auto& target = find_or_append(*level, node.key);
      if (target.children.empty() && !target.value) {
        target = std::move(node);
        continue;
      }
      if (node.value) target.value = std::move(node.value);
      below.emplace_back(static_cast<std::size_t>(&target - level->data()), &node);
    }
    level->shrink_to_fit();
    for (auto [place, node] : below)
      pending.push_back({&(*level)[place].children, std::move(node->children)});
  }
}

// The keys of one object, to tell a repeated one: their bytes one after another in one buffer,
// found through an open-addressing table of their numbers. A set of strings costs an allocation
// per key, which made an object of a million keys seconds slower to read.
class KeySet {
 public:
  /// Adds `key`; false when the set holds it already.
  bool insert(std::string_view key) {
    if (2 * (ends_.size() + 1) > slots_.size()) grow();
    for (auto place = first_place(key, slots_.size());; place = next_place(place, slots_.size())) {
      if (slots_[place] == kEmpty) {
        slots_[place] = ends_.size();
        bytes_.append(key);
        ends_.push_back(bytes_.size());
        return true;
      }
      if (key_at(slots_[place]) == key) return false;
    }
  }

  /// Empties the set. A table that grew goes whole: emptying it slot by slot would cost as
  /// many slots as the most keys it ever held, at every reuse.
  void clear() {
    if (slots_.size() > kFirstSlots) {
      *this = KeySet();
      return;
    }
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    bytes_.clear();
    ends_.clear();
  }

 private:
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  static constexpr std::size_t kFirstSlots = 8;

  static std::size_t first_place(std::string_view key, std::size_t slots) {
    return std::hash<std::string_view>{}(key) & (slots - 1);
  }
  static std::size_t next_place(std::size_t place, std::size_t slots) {
    return (place + 1) & (slots - 1);
  }

  std::string_view key_at(std::size_t number) const {
    std::size_t start = number == 0 ? 0 : ends_[number - 1];
    return std::string_view(bytes_).substr(start, ends_[number] - start);
  }

  // Twice the slots, so that at most half of them are taken.
  void grow() {
    std::vector<std::size_t> slots(std::max(kFirstSlots, 2 * slots_.size()), kEmpty);
    for (std::size_t number = 0; number < ends_.size(); ++number) {
      auto place = first_place(key_at(number), slots.size());
      while (slots[place] != kEmpty) place = next_place(place, slots.size());
      slots[place] = number;
    }
    slots_ = std::move(slots);
  }

  std::string bytes_;
  // Where each key ends in `bytes_`, by its number.
  std::vector<std::size_t> ends_;
  // The key numbers; a power of two of them.
  std::vector<std::size_t> slots_;
};

// Builds the first level of a tree from the parser's events, in document order. Each open
// object that counts (the top-level object, "root", a node) has a frame; containers whose
// content does not count are only counted; an "o>" that is an object or an array is written
// out as its compact text while it is parsed. The children of the open objects
// wait in one list, innermost last, and move into a list of their exact size when their object
// closes: one allocation per list, and no spare capacity to trim.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::vector<TreeNode>& first_level) : first_level_(first_level) {}

  std::uint64_t look_back() const { return look_back_; }

  /// Why the text was refused though it may be JSON; none when it was not refused.
  const std::optional<std::string>& refusal() const { return refusal_; }

  bool null() {
    if (capture_) return capture_->null();
    if (skipped_ == 0 && role_ == Role::node && null_makes_node_) take_node();
    role_ = Role::ignored;
    return true;
  }
  bool boolean(bool value) {
    if (capture_) return capture_->boolean(value);
    return scalar([&] { return json(value).dump(); });
  }
  bool number_integer(std::int64_t value) {
    if (capture_) return capture_->number_integer(value);
    read_look_back(value > 0 ? static_cast<std::uint64_t>(value) : 0);
    return scalar([&] { return json(value).dump(); });
  }
  bool number_unsigned(std::uint64_t value) {
    if (capture_) return capture_->number_unsigned(value);
    read_look_back(value);
    return scalar([&] { return json(value).dump(); });
  }
  bool number_float(double value, const std::string& lexeme) {
    if (capture_) return capture_->number_float(value, lexeme);
    return scalar([&] { return json(value).dump(); });
  }
  bool string(std::string& value) {
    if (capture_) return capture_->string(value);
    return scalar([&] { return std::string_view(value); });
  }
  bool binary(json::binary_t& value) {
    if (capture_) return capture_->binary(value);
    return scalar([] { return std::string(); });
  }

  bool start_object(std::size_t size) {
    if (!nest()) return false;
    if (capture_ || (skipped_ == 0 && role_ == Role::expansion))
      return start_capture() && capture_->start_object(size);
    if (skipped_ > 0 || role_ == Role::look_back || role_ == Role::ignored) return skip();
    if (role_ == Role::node) {
      open_node(take_node());
    } else {
      push(role_, kNoNode);
    }
    return true;
  }
  bool start_array(std::size_t size) {
    if (!nest()) return false;
    if (capture_ || (skipped_ == 0 && role_ == Role::expansion))
      return start_capture() && capture_->start_array(size);
    if (skipped_ == 0 && role_ == Role::node) take_node();
    return skip();
  }
  bool end_object() {
    --nesting_;
    if (capture_) return capture_->end_object() && end_capture();
    if (skipped_ > 0) return unskip();
    auto& frame = frames_[--depth_];
    if (frame.role == Role::root) first_level_ = close_children(frame);
    if (frame.role == Role::node) open_nodes_[frame.node].children = close_children(frame);
    frame.keys.clear();
    return true;
  }
  bool end_array() {
    --nesting_;
    if (capture_) return capture_->end_array() && end_capture();
    return unskip();
  }

  bool key(std::string& key) {
    if (capture_) return capture_->key(key);
    if (skipped_ > 0) return true;
    auto& frame = frames_[depth_ - 1];
    role_ = Role::ignored;
    if (!frame.keys.insert(key)) return true;
    if (frame.role == Role::document) {
      if (key == "longest_input_io") role_ = Role::look_back;
      if (key == "root") role_ = Role::root;
    } else if (key.empty()) {
      // An empty key names no byte: it makes nothing.
    } else if (frame.role == Role::root) {
      // A null directly inside "root" still makes a bare first-level node.
      expect_node(key[0], true);
    } else if (key == kExpansionKey) {
      role_ = Role::expansion;
      expansion_node_ = frame.node;
    } else {
      expect_node(key[0], false);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // What the next value is, as the key before it says.
  enum class Role { document, look_back, root, node, expansion, ignored };

  static constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

  struct Frame {
    Role role = Role::ignored;
    // The node whose object this is, as a place in `open_nodes_`.
    std::size_t node = kNoNode;
    // Where this object's children start in `open_nodes_`.
    std::size_t first_child = 0;
    // The keys seen in this object so far: of two equal keys the first counts.
    KeySet keys;
  };

  // A value with nothing below it: a node without children, or an expansion's text.
  template <class Text>
  bool scalar(Text text) {
    if (skipped_ == 0) {
      if (role_ == Role::node) take_node();
      if (role_ == Role::expansion) set_expansion(text());
    }
    role_ = Role::ignored;
    return true;
  }

  // Only a plain integer that fits 32 signed bits counts; every other value leaves 0.
  void read_look_back(std::uint64_t value) {
    if (skipped_ == 0 && role_ == Role::look_back) look_back_ = value <= kLookBackLimit ? value : 0;
  }

  void expect_node(char key, bool null_makes_node) {
    role_ = Role::node;
    node_key_ = key;
    null_makes_node_ = null_makes_node;
  }

  // Finds or appends the child of the innermost object for the expected key.
  std::size_t take_node() {
    role_ = Role::ignored;
    const auto& frame = frames_[depth_ - 1];
    for (auto place = frame.first_child; place < open_nodes_.size(); ++place)
      if (open_nodes_[place].key == node_key_) return place;
    open_nodes_.emplace_back().key = node_key_;
    return open_nodes_.size() - 1;
  }

  // A node met again (a second key with the same first byte) takes its children back to
  // merge them with the new ones.
  void open_node(std::size_t node) {
    auto earlier = std::move(open_nodes_[node].children);
    push(Role::node, node);
    std::move(earlier.begin(), earlier.end(), std::back_inserter(open_nodes_));
  }

  void set_expansion(std::string_view text) { open_nodes_[expansion_node_].value = TreeText(text); }

  void push(Role role, std::size_t node) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    auto& frame = frames_[depth_++];
    frame.role = role;
    frame.node = node;
    frame.first_child = open_nodes_.size();
    role_ = Role::ignored;
  }

  std::vector<TreeNode> close_children(const Frame& frame) {
    auto first = open_nodes_.begin() + static_cast<std::ptrdiff_t>(frame.first_child);
    std::vector<TreeNode> children(std::make_move_iterator(first),
                                   std::make_move_iterator(open_nodes_.end()));
    open_nodes_.erase(first, open_nodes_.end());
    return children;
  }

  bool skip() {
    ++skipped_;
    role_ = Role::ignored;
    return true;
  }
  bool unskip() {
    --skipped_;
    return true;
  }

  // Every container counts, also those whose content is skipped: the dictionary tool reads
  // the same text into a document and prints it, one call per level.
  bool nest() {
    if (++nesting_ <= kMaxNesting) return true;
    return refuse("it is nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }

  bool refuse(std::string why) {
    refusal_ = std::move(why);
    return false;
  }

  bool start_capture() {
    if (!capture_) {
      captured_.clear();
      capture_.emplace(captured_);
    }
    if (++capture_depth_ <= kMaxExpansionNesting) return true;
    return refuse("an expansion is nested deeper than " + std::to_string(kMaxExpansionNesting) +
                  " levels");
  }
  bool end_capture() {
    if (--capture_depth_ > 0) return true;
    capture_.reset();
    set_expansion(captured_);
    role_ = Role::ignored;
    return true;
  }

  std::vector<TreeNode>& first_level_;
  std::vector<TreeNode> open_nodes_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  Role role_ = Role::document;
  char node_key_ = 0;
  bool null_makes_node_ = false;
  std::size_t expansion_node_ = kNoNode;
  std::size_t skipped_ = 0;
  // The text of the expansion being written, and its writer while it is.
  std::string captured_;
  std::optional<JsonTextWriter> capture_;
  std::size_t capture_depth_ = 0;
  std::uint64_t look_back_ = 0;
  std::size_t nesting_ = 0;
  std::optional<std::string> refusal_;
};

// The walks below keep the lists still to be seen in a list of their own rather than on the
// call stack, so that no depth of tree can overflow it.

void shrink_nodes(std::vector<TreeNode>& nodes) {
  std::vector<std::vector<TreeNode>*> pending{&nodes};
  while (!pending.empty()) {
    auto* level = pending.back();
    pending.pop_back();
    level->shrink_to_fit();
    for (auto& node : *level) pending.push_back(&node.children);
  }
}

template <class Visit>
void visit_nodes(const std::vector<TreeNode>& nodes, Visit& visit) {
  std::vector<const std::vector<TreeNode>*> pending{&nodes};
  while (!pending.empty()) {
    const auto* level = pending.back();
    pending.pop_back();
    for (const auto& node : *level) {
      visit(node);
      pending.push_back(&node.children);
    }
  }
}

// Frees the nodes a level at a time: a node's own destructor would free its children
// recursively, one call per level.
void free_nodes(std::vector<TreeNode>& nodes) {
  std::vector<std::vector<TreeNode>> pending;
  pending.push_back(std::move(nodes));
  while (!pending.empty()) {
    auto level = std::move(pending.back());
    pending.pop_back();
    for (auto& node : level)
      if (!node.children.empty()) pending.push_back(std::move(node.children));
  }
}

}  // namespace

Status ReverseTree::load_text(std::string_view json_text) {
  // The document is built apart and merged only once it has parsed whole, so a text that
  // turns out not to be JSON leaves nothing behind.
  std::vector<TreeNode> loaded;
  TreeBuilder builder(loaded);
  if (!nlohmann::json::sax_parse(json_text.begin(), json_text.end(), &builder)) {
    free_nodes(loaded);
    return fail(builder.refusal().value_or("it is no JSON document"));
  }
  if (longest_input_io == 0) {
    // A tree without a look-back holds nothing worth keeping: the new document replaces it.
    free_nodes(children);
    children = std::move(loaded);
    children.shrink_to_fit();
    value.reset();
  } else {
    merge_nodes(children, std::move(loaded));
  }
  longest_input_io = std::max(longest_input_io, builder.look_back());
  return {};
}

void ReverseTree::load(const json& document) {
  // A document's own text always parses.
  (void)load_text(document.dump());
}

ReverseTree::~ReverseTree() {
  free_nodes(children);
}

ReverseTree::ReverseTree(ReverseTree&& other) noexcept = default;

ReverseTree& ReverseTree::operator=(ReverseTree&& other) noexcept {
  if (this != &other) {
    free_nodes(children);
    children = std::move(other.children);
    value = std::move(other.value);
    longest_input_io = other.longest_input_io;
  }
  return *this;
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

void for_each_shorthand(
    const ReverseTree& tree,
    const std::function<void(std::string_view shorthand, std::string_view expansion)>& visit) {
  // A walk from the first level down meets a shorthand's bytes last one first.
  struct Step {
    const TreeNode* node;
    std::size_t depth;
  };
  std::vector<Step> pending;
  auto push_children = [&](const std::vector<TreeNode>& children, std::size_t depth) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({&*it, depth});
  };
  push_children(tree.children, 0);
  std::string backwards;
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    backwards.resize(depth);
    backwards += node->key;
    if (node->value) visit(std::string(backwards.rbegin(), backwards.rend()), *node->value);
    push_children(node->children, depth + 1);
  }
}

std::size_t tree_structure_bytes(const ReverseTree& tree) {
  std::size_t bytes = sizeof(ReverseTree) + tree.children.capacity() * sizeof(TreeNode);
  auto visit = [&](const TreeNode& node) { bytes += node.children.capacity() * sizeof(TreeNode); };
  visit_nodes(tree.children, visit);
  return bytes;
}

std::size_t tree_expansion_bytes(const ReverseTree& tree) {
  std::size_t bytes = 0;
  auto visit = [&](const TreeNode& node) { bytes += node.value.allocated_bytes(); };
  visit_nodes(tree.children, visit);
  return bytes;
}

}  // namespace quorbelin
