#pragma once
// The one client routine for the maker's web service: a form POST that always carries the
// access token, answered by a JSON `ApiReply` whose payload comes back on success.

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "base/gui_tasks.hpp"
#include "base/message_kind.hpp"

namespace quorbelin {

/// Form fields of a request: text keys to text values, no duplicate keys.
using FormMap = std::map<std::string, std::string>;

/// The service answered with a "respond" other than "success".
struct ApiReplyError {
  std::string text;  // the payload's text form
  MessageKind kind;
};

/// A local or transport failure, or a reply of the wrong shape.
struct ApiFailure {
  std::string text;
};

/// Why `api_request` gave no payload.
using ApiError = std::variant<ApiReplyError, ApiFailure>;

/// The service's reply body: "respond" as a kind and "payload" as any JSON value.
struct ApiReply {
  MessageKind respond;
  nlohmann::json payload;
};

/// Either the reply's payload or an `ApiError`.
using ApiResult = std::variant<nlohmann::json, ApiError>;

/// How long the reply may take to arrive, and again its body to be read.
inline constexpr std::chrono::milliseconds kApiTimeout{30000};

/// The text form of a JSON value: a string without quotes or escapes, compact JSON otherwise.
std::string json_text_form(const nlohmann::json& value);

/// application/x-www-form-urlencoded by the WHATWG serialiser: pairs in the map's order.
std::string form_urlencoded(const FormMap& form);

/// The text that describes an `ApiError` (its message text).
const std::string& api_error_text(const ApiError& error);

/// The loading window a request shows with `show_loading`: `show` builds it through the GUI
/// thread and `close` closes what `show` gave. The window code installs them at start-up.
struct LoadingWindowHooks {
  std::function<std::optional<GuiValue>()> show;
  std::function<void(std::optional<GuiValue>)> close;
};

/// Installs the loading window; until one is installed a request shows none.
void set_loading_window(LoadingWindowHooks window);

/// Posts the form (plus "token") to the url and returns the payload of a "success" reply.
/// With `show_loading` the loading window is shown for the exchange. Worker threads only.
ApiResult api_request(std::string url, std::optional<FormMap> form, bool show_loading);

/// `api_request` with another limit on each of its two waits.
ApiResult api_request(std::string url, std::optional<FormMap> form, bool show_loading,
                      std::chrono::milliseconds timeout);

}  // namespace quorbelin
