/*
 * Maps message kinds to their lower-case names and back through one table, so both directions stay
 * in step; anything not in the table becomes null.
 */
#include "base/message_kind.hpp"

#include <array>
#include <utility>

namespace quorbelin {
namespace {

constexpr std::array<std::pair<MessageKind, const char*>, 5> kKindNames{{
    {MessageKind::error, "error"},
    {MessageKind::success, "success"},
    {MessageKind::info, "info"},
    {MessageKind::danger, "danger"},
    {MessageKind::null, "null"},
}};

}  // namespace

std::string message_kind_name(MessageKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  // Only a value outside the five listed kinds gets here.
  return "null";
}

MessageKind parse_message_kind(std::string text) {
  for (const auto& [kind, name] : kKindNames) {
    if (text == name) return kind;
  }
  return MessageKind::null;
}

}  // namespace quorbelin
