/*
 * Downloads one package into a folder and can start a signed installer. download_package takes the
 * file name from the URL's path, then runs a single http_exchange whose head and body callbacks
 * drive a Transfer. The head checks the status, declared length and limit, then either takes a
 * file open_own_file finds already there or creates a fresh one. Body pieces are written and
 * reported as whole percentages. outcome turns the Transfer's own error, the exchange's failure or
 * a short body into a failure, and otherwise hands back the file reopened read-only.
 */
#include "net/download.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "base/config.hpp"
#include "net/configured_file.hpp"
#include "net/http_client.hpp"
#include "net/signature.hpp"
#include "platform/process.hpp"

namespace quorbelin {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlText {
  void operator()(char* text) const { curl_free(text); }
};

// The state of one download between the reply's head and the end of its body.
struct Transfer {
  std::filesystem::path folder;
  std::string name;
  DownloadProgress progress;
  std::uint64_t max_bytes;
  std::filesystem::path target{};
  platform::OpenFile file{};  // the one being written, or the one found there already
  std::uint64_t declared = 0;
  std::uint64_t written = 0;
  // Starts at 0, so the first progress call comes at 1%.
  std::uint32_t last_percent = 0;
  std::optional<std::string> error{};
  bool already_there = false;

  // Records why the transfer ended; outcome checks `error` before the exchange's failure, so this
  // reason wins over whatever the exchange reports after a handler returned false.
  bool stop(std::string text) {
    error = std::move(text);
    return false;
  }

  bool on_head(const HttpHead& head) {
    // An error page is no installer, whatever its length.
    if (head.status / 100 != 2)
      return stop("Error: The server answered with status " + std::to_string(head.status));
    if (!head.content_length) return stop("Error: File access error.");
    declared = *head.content_length;
    if (declared > max_bytes) return stop(too_large_text());
    target = folder / name;
    auto existing = platform::open_own_file(folder, name, declared);
    if (!existing) return stop("Error: " + existing.error());
    if (*existing) {
      file = std::move(**existing);
      already_there = true;
      // Returning false takes no body; outcome returns this file before looking at the exchange's
      // failure.
      return false;
    }
    auto created = platform::create_fresh_file(folder, name);
    if (!created) return stop("Error: " + created.error());
    file = std::move(*created);
    return true;
  }

  bool on_body(std::string_view piece) {
    // libcurl ends the body at its declared length; the cap holds whatever the framing.
    if (piece.size() > max_bytes - written) return stop(too_large_text());
    if (auto wrote = platform::write_all(file, piece); !wrote)
      return stop("Error: " + wrote.error());
    written += piece.size();
    // With 200 declared and 50 written this gives 25. Progress is called only when the value
    // changes, and a declared length of 0 reports 0.
    std::uint64_t percent = declared ? written * 100 / declared : 0;
    if (static_cast<std::uint32_t>(percent) != last_percent) {
      last_percent = static_cast<std::uint32_t>(percent);
      if (progress) progress(last_percent);
    }
    return true;
  }

  std::string too_large_text() const {
    return "Error: The file is larger than the limit of " + std::to_string(max_bytes) + " bytes";
  }

  // What the download ends with once the exchange is over.
  Result<DownloadedFile> outcome(const std::optional<HttpFailure>& failed) {
    if (error) return fail(*error);
    if (already_there) return DownloadedFile{target, std::move(file)};
    if (failed && failed->short_body) return fail("Fail downloading full package.");
    if (failed) return fail("Error: " + failed->text);
    // A body that ended early without the exchange reporting it.
    if (written < declared) return fail("Fail downloading full package.");
    // Nothing may hold the file open for writing once it is to run.
    auto saved = platform::reopen_read_only(file);
    if (!saved) return fail("Error: " + saved.error());
    return DownloadedFile{target, std::move(*saved)};
  }
};

}  // namespace

Result<std::string> download_file_name(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return fail("Url Parsing Error: out of memory");
  if (CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0)) {
    return fail(std::string("Url Parsing Error: ") + curl_url_strerror(code));
  }
  char* raw_path = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PATH, &raw_path, 0) != CURLUE_OK) {
    return fail("File name error");
  }
  std::unique_ptr<char, CurlText> path(raw_path);
  std::string text = path.get();
  // With no '/' rfind gives npos, and npos + 1 wraps to 0, taking the whole path.
  // "/files/setup.exe" gives "setup.exe", while "/files/" gives an empty name.
  std::string name = text.substr(text.rfind('/') + 1);
  // "." and ".." would name the folder or its parent rather than a file in it.
  if (name.empty() || name == "." || name == "..") return fail("File name error");
  return name;
}

Result<DownloadedFile> download_package(const std::filesystem::path& folder, const std::string& url,
                                        DownloadProgress progress, DownloadLimits limits) {
  auto name = download_file_name(url);
  if (!name) return fail(name.error());
  Transfer transfer{.folder = folder,
                    .name = *name,
                    .progress = std::move(progress),
                    .max_bytes = limits.max_bytes};
  HttpRequest request{url, std::nullopt, {}, std::nullopt, kDownloadBufferSize};
  request.stall_time = limits.stall_time;
  request.rate_floor = limits.rate_floor;
  // The handlers hold `transfer` by reference; it lives until after http_exchange returns.
  HttpHandlers handlers{[&](const HttpHead& head) { return transfer.on_head(head); },
                        [&](std::string_view piece) { return transfer.on_body(piece); }};
  auto failed = http_exchange(request, std::move(handlers));
  return transfer.outcome(failed);
}

Status start_signed_installer(const DownloadedFile& installer) {
  auto trust_store = read_configured_file(kInstallerTrustStore);
  if (!trust_store) return fail(trust_store.error());
  // When the key is unset, the message is config_file_path's error for the same key.
  if (!*trust_store) return fail(config_file_path(kInstallerTrustStore).error());  // not set
  // The signature is checked on the same open handle that start_process is given.
  if (auto verified = verify_authenticode(installer.file, **trust_store); !verified)
    return verified;
  return platform::start_process(installer.file, installer.path);
}

}  // namespace quorbelin
