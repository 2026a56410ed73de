#pragma once
// The kinds of message that dialogs show and the web service answers with.

#include <string>

namespace quorbelin {

/// The kind of a message dialog and of a web-service reply; the order is the numbering.
enum class MessageKind { error = 0, success = 1, info = 2, danger = 3, null = 4 };

/// The text form of a kind: its name in lower case ("error", ..., "null").
std::string message_kind_name(MessageKind kind);

/// The kind whose text form equals the text byte for byte; any other text reads as null.
MessageKind parse_message_kind(std::string text);

}  // namespace quorbelin
