#pragma once
// Expansions are replacement templates: "$$" writes one "$", and a reference ("$" with a run
// of ASCII letters, digits and underscores, or "$" with a name in braces) writes the matched
// shorthand when it is "0" and nothing otherwise. Any other "$" is copied as it is. The typing
// and the dictionary tool's warnings read templates with the one scanner here, so they never
// disagree about what a "$" does.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbelin {

/// A "$" sequence of a template that is not copied as written.
struct TemplateMark {
  /// Where its "$" is and where it ends (one past its last byte).
  std::size_t begin = 0;
  std::size_t end = 0;
  /// "$$", which writes one "$"; otherwise a reference.
  bool dollar = false;
  /// The reference's name: "0" of "$0" and of "${0}", "HOME" of "$HOME".
  std::string_view name;
};

/// The first mark of `output` at or after `from`; none when the rest is copied as written.
std::optional<TemplateMark> next_template_mark(std::string_view output, std::size_t from);

/// Writes `output` as a template, with `matched` for the reference 0.
std::string expand_template(std::string_view output, std::string_view matched);

/// The references of `output` that write nothing, as written ("$5", "${x}"), in order.
std::vector<std::string> empty_references(std::string_view output);

/// What the dictionary tool warns of the entry `shorthand = expansion`: that its references
/// other than $0 type nothing; empty when it has none.
std::string empty_reference_warning(std::string_view shorthand, std::string_view expansion);

}  // namespace quorbelin
