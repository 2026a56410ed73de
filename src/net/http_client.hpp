#pragma once
// One HTTP(S) exchange on a client of its own (libcurl), shared by the service requests and
// the installer download. The client keeps libcurl's usual behaviour: at most 10 redirects,
// proxies from the environment, Accept "*/*", no User-Agent, server certificates verified.
// Requests go to https addresses only, and redirects are followed only to https addresses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbelin {

/// Optional setting: a PEM file of extra certificate authorities the client trusts in place of
/// the system's (tests point it at their own CA); verification stays on either way.
inline constexpr const char* kTlsCaFile = "tls_ca_file";

/// What the caller learns once the final reply's status line and headers are in.
struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string content_type;
};

/// Where a request may go.
enum class RedirectRule {
  https_only,   // redirects to any https address
  same_origin,  // it carries a secret: redirected only to that same scheme, host and port
};

/// The least a transfer must average, in body bytes a second counted from the start of the
/// request, once its grace time is over. It bounds the whole transfer by its size: a peer
/// that drips bytes just often enough for the stall limit cannot hold it.
struct RateFloor {
  std::uint64_t bytes_per_second = 0;
  std::chrono::seconds grace{};
};

/// One request. A POST when `post_body` is set, otherwise a GET.
struct HttpRequest {
  std::string url;
  std::optional<std::string> post_body;
  std::vector<std::string> headers;  // "Name: value" lines
  /// Limits the wait for the reply's head and, again from then on, the reading of the body.
  std::optional<std::chrono::milliseconds> phase_timeout{};
  /// The most the body handler gets at a time; libcurl's default when none.
  std::optional<long> piece_size{};
  RedirectRule redirects = RedirectRule::https_only;
  /// Ends the exchange once less than a byte a second has moved for this long, and limits
  /// the connection with its TLS handshake to it as well: a peer that stops answering cannot
  /// hold the exchange, however long the transfer itself may take.
  std::optional<std::chrono::seconds> stall_time{};
  std::optional<RateFloor> rate_floor{};
};

/// The caller's side of the exchange; either handler returns false to stop it.
struct HttpHandlers {
  std::function<bool(const HttpHead&)> on_head;
  std::function<bool(std::string_view piece)> on_body;
};

/// Where an exchange ended when it did not complete.
enum class HttpStage {
  setup,    // the client could not be built
  request,  // no reply head arrived (bad url, network, TLS, redirects, timeout)
  body,     // the head arrived, the body could not be read to its end
  stopped,  // a handler asked to stop
};

/// A failed exchange: its stage and the client's description.
struct HttpFailure {
  HttpStage stage;
  std::string text;
  /// The connection closed before the declared length had arrived.
  bool short_body = false;
};

/// Runs the exchange, calling `on_head` once for the final reply (before any body piece, also
/// for an empty body) and `on_body` for each piece; none when it completed.
std::optional<HttpFailure> http_exchange(const HttpRequest& request, HttpHandlers handlers);

}  // namespace quorbelin
