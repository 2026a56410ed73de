#include "engine/reverse_tree.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

namespace quorbelin {
namespace {

using json = nlohmann::ordered_json;

const TreeNode* child(const std::vector<TreeNode>& level, char key) {
  for (const auto& node : level)
    if (node.key == key) return &node;
  return nullptr;
}

// Follows a shorthand from its last byte to its first; null when the path is missing.
const TreeNode* node_for(const ReverseTree& tree, const std::string& shorthand) {
  const std::vector<TreeNode>* level = &tree.children;
  const TreeNode* node = nullptr;
  for (auto it = shorthand.rbegin(); it != shorthand.rend(); ++it) {
    node = child(*level, *it);
    if (node == nullptr) return nullptr;
    level = &node->children;
  }
  return node;
}

std::optional<std::string> expansion(const ReverseTree& tree, const std::string& shorthand) {
  auto* node = node_for(tree, shorthand);
  if (node == nullptr || !node->value) return std::nullopt;
  return std::string(*node->value);
}

TEST(ReverseTree, NewTreeIsEmpty) {
  ReverseTree tree;
  EXPECT_EQ(tree.longest_input_io, 0u);
  EXPECT_TRUE(tree.children.empty());
  EXPECT_FALSE(tree.value);
}

TEST(ReverseTree, LoadSpellsShorthandsBackwardsInDocumentOrder) {
  ReverseTree tree;
  tree.load(json::parse(
      R"({"longest_input_io": 10, "root": {"c": {"b": {"a": {"o>": "xyz"}}}, "a": {"o>": "A"}}})"));
  EXPECT_EQ(tree.longest_input_io, 10u);
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[0].key, 'c');
  EXPECT_EQ(tree.children[1].key, 'a');
  EXPECT_EQ(expansion(tree, "abc"), "xyz");
  EXPECT_EQ(expansion(tree, "a"), "A");
  EXPECT_FALSE(node_for(tree, "bc")->value);
}

TEST(ReverseTree, LongestInputIoReadsOnlyPlainIntegersThatFitInt32) {
  struct Case {
    const char* value;
    std::uint64_t expected;
  };
  for (auto [value, expected] :
       {Case{"12", 12}, Case{"\"12\"", 0}, Case{"12.5", 0}, Case{"12.0", 0}, Case{"1e1", 0},
        Case{"2147483647", 2147483647}, Case{"2147483648", 0}, Case{"-5", 0}, Case{"null", 0}}) {
    ReverseTree tree;
    tree.load(json::parse(std::string(R"({"longest_input_io": )") + value + R"(, "root": {}})"));
    EXPECT_EQ(tree.longest_input_io, expected) << value;
  }
}

TEST(ReverseTree, MergeKeepsTheLargestLookBackAndTheNewestExpansion) {
  ReverseTree tree;
  tree.load(json::parse(
      R"({"longest_input_io": 12, "root": {"x": {"o>": "first"}, "y": {"o>": "only first"}}})"));
  tree.load(json::parse(
      R"({"longest_input_io": 5, "root": {"x": {"o>": "second"}, "z": {"o>": null}}})"));
  EXPECT_EQ(tree.longest_input_io, 12u);
  EXPECT_EQ(expansion(tree, "x"), "second");
  EXPECT_EQ(expansion(tree, "y"), "only first");
  ASSERT_NE(node_for(tree, "z"), nullptr);
  EXPECT_FALSE(node_for(tree, "z")->value);
}

TEST(ReverseTree, NullExpansionKeepsTheEarlierOne) {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 3, "root": {"x": {"o>": "kept"}}})"));
  tree.load(json::parse(R"({"longest_input_io": 3, "root": {"x": {"o>": null}}})"));
  EXPECT_EQ(expansion(tree, "x"), "kept");
}

TEST(ReverseTree, LoadIntoTreeWithoutLookBackEmptiesItFirst) {
  for (const char* first : {R"({"longest_input_io": 0, "root": {"a": {"o>": "1"}}})",
                            R"({"root": {"a": {"o>": "1"}}})"}) {
    ReverseTree tree;
    tree.load(json::parse(first));
    EXPECT_EQ(expansion(tree, "a"), "1");
    tree.load(json::parse(R"({"longest_input_io": 4, "root": {"b": {"o>": "2"}}})"));
    EXPECT_EQ(node_for(tree, "a"), nullptr) << first;
    EXPECT_EQ(expansion(tree, "b"), "2");
  }
}

TEST(ReverseTree, ExpansionTextOfEveryJsonKind) {
  struct Case {
    const char* value;
    std::optional<std::string> expected;
  };
  for (const auto& [value, expected] :
       {Case{R"("xyz")", "xyz"}, Case{"12", "12"}, Case{"true", "true"}, Case{"false", "false"},
        Case{R"({"a": [1, 2]})", R"({"a":[1,2]})"}, Case{"[1, \"b\"]", R"([1,"b"])"},
        Case{R"("")", ""}, Case{"null", std::nullopt},
        // Escapes and numbers as the writer prints them; a repeated key stays as written.
        Case{R"({"k": "\u0041\/", "n": 1E2, "k": [{}, []]})",
             R"({"k":"A/","n":100.0,"k":[{},[]]})"}}) {
    ReverseTree tree;
    ASSERT_TRUE(tree.load_text(std::string(R"({"longest_input_io": 3, "root": {"q": {"o>": )") +
                               value + "}}}"));
    EXPECT_EQ(expansion(tree, "q"), expected) << value;
  }
}

TEST(ReverseTree, KeysUseTheirFirstByteOnly) {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 3, "root": {
      "cb": {"ax": {"o>": "A"}}, "o>": {"o>": "oh"}, "\u00e9": {"o>": "e"},
      "": {"o>": "empty"}, "n": null, "m": {"k": null, "": {"o>": "no"}}, "s": "text"}})"));
  EXPECT_EQ(expansion(tree, "ac"), "A");
  EXPECT_EQ(expansion(tree, "o"), "oh");
  ASSERT_NE(child(tree.children, '\xC3'), nullptr);
  EXPECT_EQ(*child(tree.children, '\xC3')->value, "e");
  EXPECT_EQ(child(tree.children, '\0'), nullptr);
  // A null at the first level makes a bare node; below it, nulls and empty keys make nothing.
  ASSERT_NE(child(tree.children, 'n'), nullptr);
  EXPECT_TRUE(child(tree.children, 'n')->children.empty());
  EXPECT_TRUE(child(tree.children, 'm')->children.empty());
  // A node value that is no object gives a node without value or children.
  ASSERT_NE(child(tree.children, 's'), nullptr);
  EXPECT_FALSE(child(tree.children, 's')->value);
}

TEST(ReverseTree, MalformedDocumentsAddNothing) {
  for (const char* document : {R"([1, 2])", R"({"root": [1]})", R"({"root": "x"})", "null"}) {
    ReverseTree tree;
    tree.load(json::parse(document));
    EXPECT_TRUE(tree.children.empty()) << document;
    EXPECT_EQ(tree.longest_input_io, 0u);
  }
}

// Texts a parsed document cannot carry (two equal keys) or that only the streaming parse
// meets in this order.
TEST(ReverseTree, StreamedTextsInDocumentOrder) {
  struct Case {
    const char* text;
    std::uint64_t look_back;
    std::vector<std::pair<std::string, std::optional<std::string>>> expansions;
  };
  for (
      const auto& [text, look_back, expansions] : std::vector<Case>{
          // Of two equal keys in one object the first counts, with all that hangs below it.
          {R"({"longest_input_io": 3, "root": {"a": {"o>": "1"}, "a": {"o>": "2", "b": {"o>": "B"}}}})",
           3,
           {{"a", "1"}, {"ba", std::nullopt}}},
          {R"({"longest_input_io": 3, "root": {"a": {"o>": "1", "o>": "2"}}})", 3, {{"a", "1"}}},
          {R"({"longest_input_io": 3, "longest_input_io": 9, "root": {"a": {"o>": "1"}}})",
           3,
           {{"a", "1"}}},
          {R"({"longest_input_io": 3, "root": {"a": {"o>": "1"}}, "root": {"b": {"o>": "2"}}})",
           3,
           {{"a", "1"}, {"b", std::nullopt}}},
          // Different keys with one first byte merge into one node.
          {R"({"longest_input_io": 3, "root": {"c": {"b": {"o>": "B"}}, "cx": {"a": {"o>": "A"}, "o>": "C"}}})",
           3,
           {{"bc", "B"}, {"ac", "A"}, {"c", "C"}}},
          // The look-back counts wherever it stands.
          {R"({"root": {"a": {"o>": "1"}}, "longest_input_io": 7})", 7, {{"a", "1"}}},
          // What ignored values hold adds nothing; the entries after them still count.
          {R"({"other": {"root": {"x": {"o>": "no"}}}, "longest_input_io": [5],
                "root": {"s": [{"o>": "no"}], "m": {"o>": {"a": {"b": [{}]}}, "k": {"o>": "K"}}}})",
           0,
           {{"x", std::nullopt}, {"s", std::nullopt}, {"m", R"({"a":{"b":[{}]}})"}, {"km", "K"}}},
          // Texts are kept byte for byte: an empty one is an expansion, a NUL ends nothing.
          {R"({"longest_input_io": 3, "root": {"e": {"o>": ""}, "n": {"o>": "a\u0000b"}}})",
           3,
           {{"e", ""}, {"n", std::string("a\0b", 3)}}},
      }) {
    ReverseTree tree;
    ASSERT_TRUE(tree.load_text(text)) << text;
    EXPECT_EQ(tree.longest_input_io, look_back) << text;
    for (const auto& [shorthand, expected] : expansions)
      EXPECT_EQ(expansion(tree, shorthand), expected) << text << " at " << shorthand;
  }
}

// A text that is no JSON document is refused whole, even after a valid beginning that made
// nodes: neither a tree that would be emptied first (no look-back) nor one that would be
// merged into changes.
TEST(ReverseTree, TextThatIsNoJsonLeavesTheTreeAsItWas) {
  for (const char* text : {
           R"({"longest_input_io": 9, "root": {"z": {"o>": "partial"}})",
           R"({"longest_input_io": 9, "root": {"z": {"o>": "partial"}]})",
           R"({"longest_input_io": 9, "root": {"z": {"o>": "partial"}}} x)",
           R"({"longest_input_io": 9, "root": {"z": {"o>": "partial"}}}{})",
           R"({"longest_input_io": 9, "root": {"z": {"o>": "partial" "y": {}}}})",
           R"({"longest_input_io": 9, "root": {"z": {"o>": [1, 2}}}})",
           R"({"longest_input_io": 9, "root": {"z": {"o>": 1e999}}})",
           R"({"longest_input_io": 9, "root": {"z": /* note */ {}}})",
           R"({"longest_input_io": 9, "root": {'z': {}}})",
           "{\"longest_input_io\": 9, \"root\": {\"z\": {\"o>\": \"\xC3\x28\"}}}",
           "",
       }) {
    for (const char* earlier : {R"({"longest_input_io": 4, "root": {"x": {"o>": "kept"}}})",
                                R"({"root": {"x": {"o>": "kept"}}})"}) {
      ReverseTree tree;
      ASSERT_TRUE(tree.load_text(earlier));
      auto look_back = tree.longest_input_io;
      EXPECT_FALSE(tree.load_text(text)) << text;
      EXPECT_EQ(tree.longest_input_io, look_back) << text;
      EXPECT_EQ(expansion(tree, "x"), "kept") << text;
      EXPECT_EQ(node_for(tree, "z"), nullptr) << text;
      EXPECT_EQ(tree.children.size(), 1u) << text;
    }
  }
}

// Nesting up to the limits loads; one level more is refused with its cause, and the tree
// stays as it was.
TEST(ReverseTree, NestingIsBoundedForNodesAndExpansions) {
  auto chain = [](std::size_t levels) {
    std::string text = R"({"longest_input_io": 3, "root": )";
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "{}" + std::string(levels, '}') + "}";
  };
  auto expansion_of_depth = [](std::size_t levels) {
    return R"({"longest_input_io": 3, "root": {"e": {"o>": )" + std::string(levels, '[') +
           std::string(levels, ']') + "}}}";
  };
  auto ignored_of_depth = [](std::size_t levels) {
    return R"({"note": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  const std::string too_deep = "it is nested deeper than 512 levels";
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      // The document and "root" are two of the levels.
      {chain(kMaxNesting - 2), "loaded"},
      {chain(kMaxNesting - 1), too_deep},
      {chain(400000), too_deep},
      {expansion_of_depth(kMaxExpansionNesting), "loaded"},
      {expansion_of_depth(kMaxExpansionNesting + 1),
       "an expansion is nested deeper than 64 levels"},
      {expansion_of_depth(100000), "an expansion is nested deeper than 64 levels"},
      {ignored_of_depth(kMaxNesting - 1), "loaded"},
      {ignored_of_depth(kMaxNesting), too_deep},
      {"[1,", "it is no JSON document"},
  };
  for (const auto& c : cases) {
    ReverseTree tree;
    ASSERT_TRUE(tree.load_text(R"({"longest_input_io": 4, "root": {"x": {"o>": "kept"}}})"));
    auto loaded = tree.load_text(c.text);
    EXPECT_EQ(loaded ? "loaded" : loaded.error(), c.outcome) << c.text.substr(0, 80);
    if (!loaded) {
      EXPECT_EQ(tree.children.size(), 1u);
    }
  }
}

// Runs `work` on a thread with a stack of 1 MiB, which a call per level of a deep tree would
// overflow.
void on_small_stack(std::function<void()> work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1 << 20);
  pthread_t thread;
  auto run = [](void* function) -> void* {
    (*static_cast<std::function<void()>*>(function))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Trees deeper than any document may give (built by hand here) are trimmed, walked and freed
// without a call per level.
TEST(ReverseTree, ADeepTreeIsWalkedAndFreedWithoutDeepCalls) {
  constexpr std::size_t kDepth = 400000;
  auto deep_tree = [] {
    ReverseTree tree;
    std::vector<TreeNode>* level = &tree.children;
    for (std::size_t i = 0; i < kDepth; ++i) {
      level->reserve(2);
      level->emplace_back().key = 'a';
      level = &level->back().children;
    }
    return tree;
  };
  ReverseTree tree = deep_tree();
  ReverseTree other = deep_tree();
  on_small_stack([&] {
    tree.shrink();
    EXPECT_EQ(count_tree(tree).nodes, kDepth);
    EXPECT_EQ(tree_structure_bytes(tree), sizeof(ReverseTree) + kDepth * sizeof(TreeNode));
    // The first tree's nodes go when it takes the other's, the other's when it ends.
    ReverseTree kept = std::move(tree);
    kept = std::move(other);
  });
}

// A later document merges into the loaded tree: its new nodes join the lists in document
// order, existing ones keep their place and take its expansions.
TEST(ReverseTree, MergeAppendsNewNodesInDocumentOrder) {
  ReverseTree tree;
  ASSERT_TRUE(tree.load_text(
      R"({"longest_input_io": 3, "root": {"c": {"a": {"o>": "ac"}}, "b": {"o>": "b"}}})"));
  ASSERT_TRUE(tree.load_text(
      R"({"longest_input_io": 3, "root": {"d": {}, "c": {"z": {}, "a": {"o>": "new"}}}})"));
  std::string first_level;
  for (const auto& node : tree.children) first_level += node.key;
  EXPECT_EQ(first_level, "cbd");
  std::string below_c;
  for (const auto& node : node_for(tree, "c")->children) below_c += node.key;
  EXPECT_EQ(below_c, "az");
  EXPECT_EQ(expansion(tree, "ac"), "new");
  EXPECT_EQ(expansion(tree, "b"), "b");
}

TEST(ReverseTree, ShrinkLeavesNoSpareCapacity) {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 3, "root": {"a": {"o>": "1"}}})"));
  tree.load(json::parse(R"({"longest_input_io": 3, "root": {"b": {"c": {}, "d": {}}, "e": {}}})"));
  tree.shrink();
  std::function<void(const std::vector<TreeNode>&)> check = [&](const auto& level) {
    EXPECT_EQ(level.capacity(), level.size());
    for (const auto& node : level) check(node.children);
  };
  check(tree.children);
  EXPECT_EQ(count_tree(tree).nodes, 5u);
  EXPECT_EQ(count_tree(tree).expansions, 1u);
  EXPECT_LT(sizeof(TreeNode), 64u);
}

// The walk spells each shorthand forwards although the tree holds it from its last byte.
TEST(ReverseTree, EveryShorthandWithItsExpansionInTreeOrder) {
  ReverseTree tree;
  tree.load(json::parse(R"({"longest_input_io": 32, "root": {
      "w": {"o>": "W", "t": {"b": {"o>": "by the way"}}, "a": {}},
      "x": {"e": {"e": {"o>": "3e"}}, "o>": "ex"}}})"));
  std::vector<std::pair<std::string, std::string>> seen;
  for_each_shorthand(tree, [&](std::string_view shorthand, std::string_view expansion) {
    seen.emplace_back(shorthand, expansion);
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"w", "W"}, {"btw", "by the way"}, {"x", "ex"}, {"eex", "3e"}}));
}

}  // namespace
}  // namespace quorbelin
