// The installer download against a local HTTPS server: the peak resident memory of saving and
// checking a large signed installer (beside reading it whole, as the check once did), and the
// time until a stalled transfer fails with the program's own limits.
//
// Usage: download_bench [installer MiB, default 400] [--no-stall]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/support/test_installers.hpp"
#include "net/download.hpp"
#include "net/signature.hpp"

namespace quorbelin::bench {
namespace {

using test::Connection;
using test::ReceivedRequest;

long peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A valid PE image followed by `mib` MiB of data, which its signature covers as well.
std::filesystem::path large_signed_installer(const std::filesystem::path& folder, int mib) {
  auto plain = folder / "large.exe";
  {
    std::ofstream out(plain, std::ios::binary);
    out << test::tiny_pe();
    std::string piece(1 << 20, '\0');
    for (int i = 0; i < mib; ++i) {
      for (std::size_t j = 0; j < piece.size(); ++j) piece[j] = static_cast<char>(i + j * 7);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  auto signed_file = folder / "large-signed.exe";
  if (!test::sign_pe(plain, signed_file, "signer")) {
    std::fprintf(stderr, "osslsigncode failed\n");
    std::exit(1);
  }
  std::filesystem::remove(plain);
  return signed_file;
}

// Sends the file in pieces from disk, so that the server holds little of it itself.
void send_file(Connection& connection, const std::filesystem::path& file) {
  auto size = std::filesystem::file_size(file);
  connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
  std::ifstream in(file, std::ios::binary);
  std::string piece(1 << 20, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    if (!connection.send(piece.substr(0, static_cast<std::size_t>(in.gcount())))) return;
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(int mib, bool with_stall) {
  test::ScopedEnv ca("QUORBELIN_TLS_CA_FILE", (test::test_pki() / "ca.pem").string());
  test::ScopedEnv no_proxy("no_proxy", "127.0.0.1");
  test::TempFolder source, downloads;
  auto installer = large_signed_installer(source.path, mib);
  auto trust_store = test::read_bytes(test::test_pki() / "ca.pem");
  test::HttpsTestServer server([&](const ReceivedRequest& request, Connection& c) {
    if (request.target == "/setup.exe") return send_file(c, installer);
    // A stall: the head and two bytes, or nothing at all, then silence.
    if (request.target == "/stalls-in-body.exe")
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nMZ");
    c.pause(std::chrono::minutes(5));
  });

  long before = peak_resident_mib();
  auto start = std::chrono::steady_clock::now();
  auto saved = download_package(downloads.path, server.url("/setup.exe"), {});
  if (!saved) {
    std::fprintf(stderr, "download failed: %s\n", saved.error().c_str());
    return 1;
  }
  double download_s = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto verified = verify_authenticode(saved->file, trust_store);
  if (!verified) {
    std::fprintf(stderr, "signature check failed: %s\n", verified.error().c_str());
    return 1;
  }
  double check_s = seconds_since(start);
  long after = peak_resident_mib();
  std::printf("installer %ju bytes: download %.1f s, signature check %.1f s\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(saved->path)), download_s,
              check_s);
  std::printf("peak resident: %ld MiB before, %ld MiB after download and check\n", before, after);
  if (!platform::read_all(saved->file)) return 1;
  std::printf("peak resident after reading the file whole (the former check): %ld MiB\n",
              peak_resident_mib());

  if (!with_stall) return 0;
  for (const char* path : {"/stalls-in-body.exe", "/stalls-before-head.exe"}) {
    start = std::chrono::steady_clock::now();
    auto stalled = download_package(downloads.path, server.url(path), {});
    std::printf("%s: failed after %.1f s (limit %lld s): %s\n", path + 1, seconds_since(start),
                static_cast<long long>(kDownloadStallTime.count()),
                stalled ? "no failure!" : stalled.error().c_str());
  }
  return 0;
}

}  // namespace
}  // namespace quorbelin::bench

int main(int argc, char** argv) {
  int mib = 400;
  bool with_stall = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-stall") {
      with_stall = false;
    } else {
      mib = std::atoi(argv[i]);
    }
  }
  return quorbelin::bench::run(mib, with_stall);
}
