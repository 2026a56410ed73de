#pragma once
// Saves one URL into a folder, under the last segment of the URL's path, with progress in
// whole percentages of the declared length.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "net/http_client.hpp"
#include "platform/private_files.hpp"

namespace quorbelin {

/// Called with each new whole percentage of the download, 1 to 100.
using DownloadProgress = std::function<void(std::uint32_t percent)>;

/// The size of the one buffer a download streams its body through.
inline constexpr long kDownloadBufferSize = 81920;

/// The most a download may bring: room for any installer, yet bounded on a hostile host.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{512} << 20;  // 512 MiB

/// A download that moves less than a byte a second for this long has stalled and ends.
inline constexpr std::chrono::seconds kDownloadStallTime{30};

/// A download that, after its first minute, has averaged less than 32 KiB a second since it
/// began ends too: whatever the server does, a download takes at most the longer of a minute
/// and its size at that rate (4.5 hours for the largest).
inline constexpr RateFloor kDownloadRateFloor{32 * 1024, std::chrono::seconds(60)};

/// What a download may take; tests make them small.
struct DownloadLimits {
  std::uint64_t max_bytes = kMaxDownloadBytes;
  std::chrono::seconds stall_time = kDownloadStallTime;
  RateFloor rate_floor = kDownloadRateFloor;
};

/// The last segment of the URL's path, still percent-encoded; an error when the URL does not
/// parse ("Url Parsing Error: ...") or has no usable last segment ("File name error").
Result<std::string> download_file_name(const std::string& url);

/// A saved download: its path and a read-only descriptor of the file saved there, through
/// which it is checked and started whatever later becomes of the path.
struct DownloadedFile {
  std::filesystem::path path;
  platform::OpenFile file;
};

/// Downloads the URL into the folder, a private one of ours, and returns the saved file. The
/// file is created afresh (never through a link); a plain file of ours of the same name and
/// of the declared length is taken as it is, and the body is not read. A reply whose status is
/// not a success (2xx) is refused with its status before anything is written, and so is a body
/// announced larger than the limit; one that grows past it stops there, and so does a stalled
/// transfer or one slower than the rate floor.
Result<DownloadedFile> download_package(const std::filesystem::path& folder, const std::string& url,
                                        DownloadProgress progress, DownloadLimits limits = {});

/// Checks the installer's signature against the configured trust store and starts exactly
/// the checked file; a file without a valid signature is never started.
Status start_signed_installer(const DownloadedFile& installer);

}  // namespace quorbelin
