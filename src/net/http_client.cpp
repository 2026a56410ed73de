#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "base/config.hpp"
#include "net/configured_file.hpp"

// How this works: libcurl's own timeout covers the whole transfer, but a service request
// gets its limit twice, once for the reply's head and again for the body. So the transfer
// runs on a multi handle in our own loop, which checks a deadline that the header callback
// moves on when the final head is complete. libcurl reports every header block, also those
// of 1xx replies and of redirects it goes on to follow; only the final one reaches the caller.
// A redirect's Location is resolved as libcurl resolves it and checked against the request's
// rule before the block ends; one that is refused ends the exchange before anything is sent
// to the new address.

namespace quorbelin {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Scheme, host and port of an address, the port filled in from the scheme when not given.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string value = text;
  curl_free(text);
  return value;
}

// The origin of `address`, resolved against `base` when it is relative.
std::optional<Origin> origin_of(const std::string& address, const char* base = nullptr) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || (base && curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK)) return {};
  // The flags libcurl itself uses when it follows a Location.
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
  auto host = url_part(url.get(), CURLUPART_HOST, 0);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  for (auto& c : *host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Origin{*scheme, *host, *port};
}

// Per-exchange state shared with libcurl's callbacks (all run on the calling thread).
struct Exchange {
  CURL* easy = nullptr;
  HttpHandlers handlers;
  std::optional<milliseconds> phase_timeout;
  RedirectRule redirects = RedirectRule::https_only;
  std::optional<Origin> request_origin;
  std::optional<RateFloor> rate_floor;
  steady_clock::time_point started{};
  steady_clock::time_point deadline{};
  std::uint64_t body_bytes = 0;  // handed to the caller so far
  bool location_seen = false;    // in the current header block
  bool head_delivered = false;
  bool stopped = false;
  std::optional<std::string> refused_redirect{};  // why a redirect was not followed
};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool deliver_head(Exchange& exchange) {
  exchange.head_delivered = true;
  if (exchange.phase_timeout) exchange.deadline = steady_clock::now() + *exchange.phase_timeout;
  HttpHead head;
  curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &head.status);
  curl_off_t length = -1;
  curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
  char* type = nullptr;
  curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_TYPE, &type);
  if (type) head.content_type = type;
  if (exchange.handlers.on_head && !exchange.handlers.on_head(head)) exchange.stopped = true;
  return !exchange.stopped;
}

// Whether a redirect to `location` (as the header gives it) may be followed.
bool redirect_allowed(Exchange& exchange, std::string_view location) {
  std::string address(location);
  address.erase(0, address.find_first_not_of(" \t"));
  address.erase(address.find_last_not_of(" \t\r\n") + 1);
  char* current = nullptr;
  curl_easy_getinfo(exchange.easy, CURLINFO_EFFECTIVE_URL, &current);
  auto target = origin_of(address, current);
  bool allowed =
      target && target->scheme == "https" &&
      (exchange.redirects == RedirectRule::https_only || target == exchange.request_origin);
  if (!allowed) {
    exchange.refused_redirect = "Redirect refused: " + address +
                                (exchange.redirects == RedirectRule::same_origin
                                     ? " is not an https address of the same host and port"
                                     : " is not an https address");
  }
  return allowed;
}

// A block ends with an empty line; it is final unless it is a 1xx reply or a redirect that
// libcurl will follow (one with a Location header).
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (starts_with_nocase(line, "http/")) exchange.location_seen = false;
  if (starts_with_nocase(line, "location:")) {
    long status = 0;
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status / 100 == 3 && !redirect_allowed(exchange, line.substr(9))) return 0;
    exchange.location_seen = true;
  }
  if (line != "\r\n" && line != "\n") return line.size();
  long status = 0;
  curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
  bool followed = status / 100 == 3 && exchange.location_seen;
  if (status / 100 == 1 || followed || exchange.head_delivered) return line.size();
  return deliver_head(exchange) ? line.size() : 0;
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (!exchange.head_delivered && !deliver_head(exchange)) return 0;
  std::string_view piece(data, size * count);
  if (exchange.handlers.on_body && !exchange.handlers.on_body(piece)) {
    exchange.stopped = true;
    return 0;
  }
  exchange.body_bytes += piece.size();
  return piece.size();
}

class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class T>
  void set(CURLoption option, T value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
  }
  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

CURLcode configure(Options& options, const HttpRequest& request, Exchange& exchange,
                   curl_slist* headers, char* error_text,
                   const std::optional<std::string>& ca_file) {
  options.set(CURLOPT_URL, request.url.c_str());
  options.set(CURLOPT_ERRORBUFFER, error_text);
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_PROTOCOLS_STR, "https");
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  options.set(CURLOPT_FOLLOWLOCATION, 1L);
  options.set(CURLOPT_MAXREDIRS, 10L);
  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_file) {
    // The certificates as they were checked and read, not whatever the name holds later.
    curl_blob certificates{const_cast<char*>(ca_file->data()), ca_file->size(), CURL_BLOB_COPY};
    options.set(CURLOPT_CAINFO_BLOB, &certificates);
    options.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (request.post_body) {
    options.set(CURLOPT_POST, 1L);
    options.set(CURLOPT_POSTFIELDS, request.post_body->data());
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
  }
  if (request.stall_time) {
    auto seconds = static_cast<long>(request.stall_time->count());
    options.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    options.set(CURLOPT_LOW_SPEED_TIME, seconds);
    // The low-speed check starts with the request; before that, connecting is limited alone.
    options.set(CURLOPT_CONNECTTIMEOUT, seconds);
  }
  if (request.piece_size) options.set(CURLOPT_BUFFERSIZE, *request.piece_size);
  options.set(CURLOPT_HTTPHEADER, headers);
  options.set(CURLOPT_HEADERFUNCTION, on_header_line);
  options.set(CURLOPT_HEADERDATA, &exchange);
  options.set(CURLOPT_WRITEFUNCTION, on_body_piece);
  options.set(CURLOPT_WRITEDATA, &exchange);
  return options.result();
}

HttpStage stage_of(const Exchange& exchange) {
  if (exchange.stopped) return HttpStage::stopped;
  return exchange.head_delivered ? HttpStage::body : HttpStage::request;
}

std::string timeout_text(const Exchange& exchange) {
  auto limit = std::to_string(exchange.phase_timeout->count());
  return exchange.head_delivered ? "Timed out after " + limit + " ms reading the body"
                                 : "Timed out after " + limit + " ms waiting for the reply";
}

// Whether the transfer, past its grace time, has averaged less than its floor since it began.
bool below_rate_floor(const Exchange& exchange) {
  if (!exchange.rate_floor) return false;
  auto elapsed = std::chrono::duration_cast<milliseconds>(steady_clock::now() - exchange.started);
  if (elapsed <= exchange.rate_floor->grace) return false;
  auto elapsed_ms = static_cast<std::uint64_t>(elapsed.count());
  return exchange.body_bytes * 1000 < exchange.rate_floor->bytes_per_second * elapsed_ms;
}

std::string rate_floor_text(const RateFloor& floor) {
  return "Slower than " + std::to_string(floor.bytes_per_second) +
         " bytes a second on average after " + std::to_string(floor.grace.count()) + " s";
}

// Drives the transfer to its end or to the deadline.
std::optional<HttpFailure> run_transfer(CURLM* multi, Exchange& exchange, const char* error_text) {
  for (;;) {
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
      return HttpFailure{stage_of(exchange), curl_multi_strerror(code)};
    }
    if (running == 0) break;
    if (below_rate_floor(exchange)) {
      return HttpFailure{stage_of(exchange), rate_floor_text(*exchange.rate_floor)};
    }
    // At most a second between checks of the deadline and the rate floor.
    milliseconds wait(1000);
    if (exchange.phase_timeout) {
      auto left = std::chrono::duration_cast<milliseconds>(exchange.deadline - steady_clock::now());
      if (left.count() <= 0) return HttpFailure{stage_of(exchange), timeout_text(exchange)};
      wait = std::min(wait, left + milliseconds(1));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  int left_in_queue = 0;
  CURLMsg* message = curl_multi_info_read(multi, &left_in_queue);
  CURLcode result = message ? message->data.result : CURLE_OK;
  if (exchange.refused_redirect) return HttpFailure{HttpStage::request, *exchange.refused_redirect};
  if (result != CURLE_OK) {
    std::string text = error_text[0] ? error_text : curl_easy_strerror(result);
    return HttpFailure{stage_of(exchange), text, result == CURLE_PARTIAL_FILE};
  }
  // A reply that was never reported (an empty body, an unfollowed redirect) is reported now.
  if (!exchange.head_delivered && !deliver_head(exchange)) {
    return HttpFailure{HttpStage::stopped, "stopped"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<HttpFailure> http_exchange(const HttpRequest& request, HttpHandlers handlers) {
  init_curl_once();
  char error_text[CURL_ERROR_SIZE] = {};  // outlives the handle that writes into it
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return HttpFailure{HttpStage::setup, "Cannot create the HTTP client"};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& line : request.headers) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  Exchange exchange{easy.get(),        std::move(handlers),    request.phase_timeout,
                    request.redirects, origin_of(request.url), request.rate_floor};
  auto ca_file = read_configured_file(kTlsCaFile);
  if (!ca_file) return HttpFailure{HttpStage::setup, ca_file.error()};
  Options options(easy.get());
  if (CURLcode code = configure(options, request, exchange, headers.get(), error_text, *ca_file)) {
    return HttpFailure{HttpStage::setup, curl_easy_strerror(code)};
  }
  // Neither a request that carries the token nor an installer may travel in clear.
  if (!exchange.request_origin || exchange.request_origin->scheme != "https") {
    return HttpFailure{HttpStage::request, "Not an https address: " + request.url};
  }
  exchange.started = steady_clock::now();
  if (request.phase_timeout) exchange.deadline = exchange.started + *request.phase_timeout;
  if (CURLMcode code = curl_multi_add_handle(multi.get(), easy.get())) {
    return HttpFailure{HttpStage::setup, curl_multi_strerror(code)};
  }
  auto failure = run_transfer(multi.get(), exchange, error_text);
  curl_multi_remove_handle(multi.get(), easy.get());
  return failure;
}

}  // namespace quorbelin
