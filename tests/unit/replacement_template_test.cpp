#include "engine/replacement_template.hpp"

#include <gtest/gtest.h>

namespace quorbelin {
namespace {

// Each case: what the template types for the match «wow», and the references the dictionary
// tool warns of. Both come from the one scanner, so a "$" that types nothing is always warned of.
TEST(ReplacementTemplate, TypedTextAndWarnedReferences) {
  struct Case {
    const char* output;
    const char* typed;
    std::vector<std::string> warned;
  };
  for (const auto& [output, typed, warned] : std::initializer_list<Case>{
           {"$0!", "wow!", {}},
           {"${0}?", "wow?", {}},
           {"$$5", "$5", {}},
           {"$$$0", "$wow", {}},
           {"it costs $5 each", "it costs  each", {"$5"}},
           {"echo $HOME now", "echo  now", {"$HOME"}},
           {"${x} and $0_1 and $00", " and  and ", {"${x}", "$0_1", "$00"}},
           {"${}", "", {"${}"}},
           {"a$", "a$", {}},
           {"$", "$", {}},
           {"$ x $- ${x", "$ x $- ${x", {}},
           {"plain", "plain", {}},
       }) {
    EXPECT_EQ(expand_template(output, "wow"), typed) << output;
    EXPECT_EQ(empty_references(output), warned) << output;
  }
}

TEST(ReplacementTemplate, WarningNamesTheShorthandAndItsReferences) {
  EXPECT_EQ(empty_reference_warning("wow", "$0!"), "");
  EXPECT_EQ(empty_reference_warning("cst", "it costs $5 each"),
            "shorthand \"cst\": $5 in its expansion types nothing ($0 types the shorthand, $$ a "
            "dollar sign)");
  EXPECT_EQ(empty_reference_warning("e\"h", "echo $HOME ${x}"),
            "shorthand \"e\\\"h\": $HOME, ${x} in its expansion type nothing ($0 types the "
            "shorthand, $$ a dollar sign)");
}

}  // namespace
}  // namespace quorbelin
