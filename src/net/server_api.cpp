/*
 * Posts a form to the web service and turns the reply into a payload or an `ApiError`.
 * `api_request` adds the token from the configuration, URL-encodes the fields and hands them to
 * `exchange`. `exchange` runs `http_exchange` with same-origin redirects and keeps the body only
 * for a 2xx reply, up to 1 MiB. The body is then converted to UTF-8 by its charset, parsed as JSON
 * with a depth limit and split by its "respond" field. The loading window hooks sit in one
 * mutex-guarded static slot, and each request takes a copy of them.
 */
#include "net/server_api.hpp"

#include <unicode/ucnv.h>

#include <cctype>
#include <mutex>

#include "base/config.hpp"
#include "net/http_client.hpp"

namespace quorbelin {
namespace {

constexpr const char* kFormContentType =
    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8";

// Replies are small; a larger or deeper one is not a reply of the service.
constexpr std::size_t kMaxReplyBytes = 1 << 20;
// An array or object opening at this depth or deeper aborts the parse through `TooDeep`.
constexpr int kMaxReplyDepth = 64;

// Thrown by the parser's callback to stop at the depth limit.
struct TooDeep {};

struct LoadingWindowSlot {
  std::mutex lock;
  LoadingWindowHooks window;
};

// A function-local static, so it is built once and thread-safely on first use.
LoadingWindowSlot& loading_window_slot() {
  static LoadingWindowSlot slot;
  return slot;
}

// Returns a copy taken under the lock, so the GUI calls run without holding it. A later
// `set_loading_window` does not split the show/close pair a request already holds.
LoadingWindowHooks installed_loading_window() {
  LoadingWindowSlot& slot = loading_window_slot();
  std::lock_guard guard(slot.lock);
  return slot.window;
}

ApiError failure(std::string text) {
  return ApiFailure{std::move(text)};
}

// Works byte by byte, so each UTF-8 byte of a non-ASCII character is escaped on its own. For
// example "a b/é" becomes "a+b%2F%C3%A9", with upper-case hex digits.
void append_form_bytes(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (ascii_alnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// The charset parameter of a Content-Type value, lower-cased; "utf-8" when there is none.
std::string charset_of(const std::string& content_type) {
  std::string lower;
  for (unsigned char c : content_type) lower += static_cast<char>(std::tolower(c));
  // Takes the first "charset=" anywhere in the value. `text/html; Charset="ISO-8859-1"` yields
  // iso-8859-1 once lower-cased and unquoted.
  auto at = lower.find("charset=");
  if (at == std::string::npos) return "utf-8";
  std::string name = lower.substr(at + 8);
  name = name.substr(0, name.find_first_of("; \t"));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  return name.empty() ? "utf-8" : name;
}

// The body as UTF-8 text; bytes that the charset cannot map become U+FFFD, and a charset
// that is not known reads as UTF-8.
std::string decode_body(const std::string& body, const std::string& content_type) {
  std::string charset = charset_of(content_type);
  auto convert = [&](const char* from, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    // The first call, with no buffer, only measures the output and reports the needed size as
    // U_BUFFER_OVERFLOW_ERROR. That result is accepted here.
    int32_t size = ucnv_convert("UTF-8", from, nullptr, 0, body.data(),
                                static_cast<int32_t>(body.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    out.assign(static_cast<std::size_t>(size), '\0');
    status = U_ZERO_ERROR;
    ucnv_convert("UTF-8", from, out.data(), size, body.data(), static_cast<int32_t>(body.size()),
                 &status);
    // The buffer holds exactly `size` bytes with no room for a terminator, so the not-terminated
    // warning counts as success.
    return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
  };
  std::string text;
  // Tries the declared charset, then UTF-8, and hands back the raw bytes only if both conversions
  // fail.
  if (body.empty() || convert(charset.c_str(), text) || convert("UTF-8", text)) return text;
  return body;
}

// The text as JSON, refused past kMaxReplyDepth levels of arrays and objects before any
// deeper value is built (copying one nested 100,000 levels deep would overflow the stack).
Result<nlohmann::json> parse_reply(const std::string& text) {
  auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    bool opens = event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= kMaxReplyDepth) throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text, limit_depth);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  } catch (const TooDeep&) {
    return fail("nested deeper than " + std::to_string(kMaxReplyDepth) + " levels");
  }
}

// Steps after the exchange: parse the body and sort the reply into payload or error.
ApiResult read_reply(const std::string& text) {
  auto parsed_text = parse_reply(text);
  if (!parsed_text) return failure("Data decode error: " + parsed_text.error());
  nlohmann::json& reply = *parsed_text;
  // A usable reply is an object whose "respond" and "payload" are both present and not null.
  if (!reply.is_object()) return failure("Access Data is not valid.");
  auto respond = reply.find("respond");
  auto payload = reply.find("payload");
  if (respond == reply.end() || payload == reply.end() || respond->is_null() ||
      payload->is_null()) {
    return failure("Access Data is not valid.");
  }
  ApiReply parsed{parse_message_kind(json_text_form(*respond)), *payload};
  if (parsed.respond == MessageKind::success) return std::move(parsed.payload);
  // For any other kind, the payload's text form becomes the error text, together with the kind.
  return ApiError(ApiReplyError{json_text_form(parsed.payload), parsed.respond});
}

ApiResult exchange(const std::string& url, std::string body, std::chrono::milliseconds timeout) {
  // The token goes to the service only: no redirect to another address.
  HttpRequest request{url,     std::move(body), {kFormContentType, "Expect:"},
                      timeout, std::nullopt,    RedirectRule::same_origin};
  long status = 0;
  std::string content_type;
  std::string reply_body;
  bool too_large = false;
  HttpHandlers handlers{[&](const HttpHead& head) {
                          status = head.status;
                          content_type = head.content_type;
                          // Returning false stops the exchange before any body is read, so
                          // http_exchange reports the stage `stopped`.
                          return status >= 200 &&
                                 status <= 299;  // any other status: the body is not read
                        },
                        [&](std::string_view piece) {
                          // Checked before appending, so `reply_body` never grows past the limit.
                          // With 1,048,000 bytes held, a 1,000-byte piece exceeds 1,048,576 and
                          // ends the exchange.
                          too_large = reply_body.size() + piece.size() > kMaxReplyBytes;
                          if (!too_large) reply_body.append(piece);
                          return !too_large;
                        }};
  auto failed = http_exchange(request, std::move(handlers));
  // Checked first because the refusing body handler also ends the exchange as `stopped`, which
  // would otherwise read as "Api Result error".
  if (too_large) {
    return failure("Data decode error: the reply is larger than " + std::to_string(kMaxReplyBytes) +
                   " bytes");
  }
  if (failed) {
    switch (failed->stage) {
      case HttpStage::setup:
        return failure("Api process error: " + failed->text);
      case HttpStage::request:
        return failure("Api request error: " + failed->text);
      case HttpStage::stopped:
        return failure("Api Result error");
      case HttpStage::body:
        if (status < 200 || status > 299) return failure("Api Result error");
        return failure("Api access error: " + failed->text);
    }
  }
  if (status < 200 || status > 299) return failure("Api Result error");
  return read_reply(decode_body(reply_body, content_type));
}

}  // namespace

std::string json_text_form(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Compact output; the replace handler turns invalid UTF-8 inside strings into U+FFFD instead of
  // throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string form_urlencoded(const FormMap& form) {
  std::string out;
  for (const auto& [key, value] : form) {
    if (!out.empty()) out += '&';
    append_form_bytes(out, key);
    out += '=';
    append_form_bytes(out, value);
  }
  return out;
}

const std::string& api_error_text(const ApiError& error) {
  // Both alternatives carry a `text` field, so one generic lambda serves them.
  return std::visit([](const auto& variant) -> const std::string& { return variant.text; }, error);
}

void set_loading_window(LoadingWindowHooks window) {
  LoadingWindowSlot& slot = loading_window_slot();
  std::lock_guard guard(slot.lock);
  slot.window = std::move(window);
}

ApiResult api_request(std::string url, std::optional<FormMap> form, bool show_loading) {
  return api_request(std::move(url), std::move(form), show_loading, kApiTimeout);
}

ApiResult api_request(std::string url, std::optional<FormMap> form, bool show_loading,
                      std::chrono::milliseconds timeout) {
  // Copied once, so the same hooks both show and close the window for this request.
  const LoadingWindowHooks window =
      show_loading ? installed_loading_window() : LoadingWindowHooks{};
  std::optional<GuiValue> loading;
  if (window.show) loading = window.show();
  FormMap fields = form ? std::move(*form) : FormMap{};
  // Without a configured token the service would only refuse the request.
  auto token = config_value(kServiceAccessToken);
  // Pre-set to the failure, with the configuration's error text when there is no token.
  ApiResult result = failure("Api process error: " + (token ? std::string() : token.error()));
  if (token) {
    // Overwrites any "token" field the caller supplied.
    fields["token"] = *token;
    result = exchange(url, form_urlencoded(fields), timeout);
  }
  // Runs whether or not the exchange succeeded, and passes on whatever `show` returned, or
  // nothing.
  if (window.close) window.close(std::move(loading));
  return result;
}

}  // namespace quorbelin
