#pragma once
// Saves one URL into a folder, under the last segment of the URL's path, with progress in
// whole percentages of the declared length.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace quorbelin {

/// Called with each new whole percentage of the download, 1 to 100.
using DownloadProgress = std::function<void(std::uint32_t percent)>;

/// The size of the one buffer a download streams its body through.
inline constexpr long kDownloadBufferSize = 81920;

/// The last segment of the URL's path, still percent-encoded; an error when the URL does not
/// parse ("Url Parsing Error: ...") or has no usable last segment ("File name error").
Result<std::string> download_file_name(const std::string& url);

/// Downloads the URL into the folder and returns the saved file's path. A file of the same
/// name and of the declared length is taken as it is, and the body is not read.
Result<std::filesystem::path> download_package(const std::filesystem::path& folder,
                                               const std::string& url, DownloadProgress progress);

}  // namespace quorbelin
