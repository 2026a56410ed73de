#pragma once
// Small PE files for the installer tests, signed at test time with osslsigncode by the
// test certificates of test_pki().

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "https_test_server.hpp"
#include "platform/private_files.hpp"

namespace quorbelin::test {

/// A minimal 32-bit PE image: headers and one 512-byte code section, 1024 bytes in all.
inline std::string tiny_pe() {
  std::vector<std::uint8_t> pe(0x400, 0);
  auto put = [&](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) pe[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  pe[0] = 'M', pe[1] = 'Z';
  put(0x3C, 0x40, 4);
  pe[0x40] = 'P', pe[0x41] = 'E';
  std::size_t coff = 0x44;
  put(coff, 0x14C, 2), put(coff + 2, 1, 2), put(coff + 16, 0xE0, 2), put(coff + 18, 0x0102, 2);
  std::size_t opt = coff + 20;
  put(opt, 0x10B, 2), put(opt + 4, 0x200, 4), put(opt + 16, 0x1000, 4), put(opt + 20, 0x1000, 4);
  put(opt + 24, 0x1000, 4), put(opt + 28, 0x400000, 4), put(opt + 32, 0x1000, 4);
  put(opt + 36, 0x200, 4), put(opt + 40, 4, 2), put(opt + 48, 4, 2), put(opt + 56, 0x2000, 4);
  put(opt + 60, 0x200, 4), put(opt + 68, 3, 2), put(opt + 72, 0x100000, 4);
  put(opt + 76, 0x1000, 4), put(opt + 80, 0x100000, 4), put(opt + 84, 0x1000, 4);
  put(opt + 92, 16, 4);
  std::size_t section = opt + 0xE0;
  for (int i = 0; i < 5; ++i) pe[section + i] = static_cast<std::uint8_t>(".text"[i]);
  put(section + 8, 0x200, 4), put(section + 12, 0x1000, 4), put(section + 16, 0x200, 4);
  put(section + 20, 0x200, 4), put(section + 36, 0x60000020, 4);
  for (std::size_t i = 0x200; i < 0x400; ++i) pe[i] = 0xC3;
  return std::string(pe.begin(), pe.end());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The file opened read-only, as the program holds a download it checks and starts.
inline platform::OpenFile open_read_only(const std::filesystem::path& path) {
  return platform::OpenFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

/// Signs `in` into `out` with the named certificate pair of test_pki() ("signer", ...).
inline bool sign_pe(const std::filesystem::path& in, const std::filesystem::path& out,
                    const std::string& signer, const std::string& digest = "sha256") {
  auto base = (test_pki() / signer).string();
  return run_command("osslsigncode sign -h " + digest + " -certs '" + base + ".pem' -key '" + base +
                     ".key' -in '" + in.string() + "' -out '" + out.string() + "' >/dev/null 2>&1");
}

/// The installers of the tests, made in `folder`: validly signed, unsigned, signed and
/// then altered, signed by a publisher nobody trusts.
struct TestInstallers {
  std::filesystem::path signed_file, unsigned_file, tampered_file, rogue_file;

  explicit TestInstallers(const std::filesystem::path& folder)
      : signed_file(folder / "signed.exe"),
        unsigned_file(folder / "unsigned.exe"),
        tampered_file(folder / "tampered.exe"),
        rogue_file(folder / "rogue.exe") {
    write_bytes(unsigned_file, tiny_pe());
    if (!sign_pe(unsigned_file, signed_file, "signer") ||
        !sign_pe(unsigned_file, rogue_file, "rogue-signer")) {
      throw std::runtime_error("osslsigncode failed");
    }
    std::string bytes = read_bytes(signed_file);
    bytes[0x300] = static_cast<char>(0x90);  // one instruction of the code section
    write_bytes(tampered_file, bytes);
  }
};

}  // namespace quorbelin::test
