#include "net/download.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "net/http_client.hpp"

namespace quorbelin {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlText {
  void operator()(char* text) const { curl_free(text); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string system_error_text() {
  return std::strerror(errno);
}

// The state of one download between the reply's head and the end of its body.
struct Transfer {
  std::filesystem::path folder;
  std::string name;
  DownloadProgress progress;
  std::filesystem::path target;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::uint64_t declared = 0;
  std::uint64_t written = 0;
  std::uint32_t last_percent = 0;
  std::optional<std::string> error;
  bool already_there = false;

  bool stop(std::string text) {
    error = std::move(text);
    return false;
  }

  bool on_head(const HttpHead& head) {
    if (!head.content_length) return stop("Error: File access error.");
    declared = *head.content_length;
    target = folder / name;
    std::error_code code;
    if (std::filesystem::exists(target, code)) {
      auto size = std::filesystem::file_size(target, code);
      if (code) return stop("Error: " + code.message());
      if (size == declared) {
        already_there = true;
        return false;
      }
    }
    file.reset(std::fopen(target.c_str(), "wb"));
    if (!file) return stop("Error: " + system_error_text());
    return true;
  }

  bool on_body(std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size()) {
      return stop("Error: " + system_error_text());
    }
    written += piece.size();
    std::uint64_t percent = declared ? written * 100 / declared : 0;
    if (static_cast<std::uint32_t>(percent) != last_percent) {
      last_percent = static_cast<std::uint32_t>(percent);
      if (progress) progress(last_percent);
    }
    return true;
  }

  // What the download ends with once the exchange is over.
  Result<std::filesystem::path> outcome(const std::optional<HttpFailure>& failed) {
    if (error) return fail(*error);
    if (already_there) return target;
    if (file && std::fflush(file.get()) != 0) return fail("Error: " + system_error_text());
    if (failed && failed->short_body) return fail("Fail downloading full package.");
    if (failed) return fail("Error: " + failed->text);
    if (written < declared) return fail("Fail downloading full package.");
    return target;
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
  std::string name = text.substr(text.rfind('/') + 1);
  // "." and ".." would name the folder or its parent rather than a file in it.
  if (name.empty() || name == "." || name == "..") return fail("File name error");
  return name;
}

Result<std::filesystem::path> download_package(const std::filesystem::path& folder,
                                               const std::string& url, DownloadProgress progress) {
  auto name = download_file_name(url);
  if (!name) return fail(name.error());
  Transfer transfer{folder, *name, std::move(progress), {}, nullptr, 0, 0, 0, std::nullopt, false};
  HttpRequest request{url, std::nullopt, {}, std::nullopt, kDownloadBufferSize};
  HttpHandlers handlers{[&](const HttpHead& head) { return transfer.on_head(head); },
                        [&](std::string_view piece) { return transfer.on_body(piece); }};
  auto failed = http_exchange(request, std::move(handlers));
  auto result = transfer.outcome(failed);
  transfer.file.reset();
  return result;
}

}  // namespace quorbelin
