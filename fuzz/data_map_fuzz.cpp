// Any bytes under any key through the data-map decoder and the tree load. The first byte
// picks how far the input gets: as a whole file, as the plaintext of a sealed file (the
// gzip stage), or as the text inside a sealed gzip stream (UTF-8, JSON and the tree). Seeds in
// fuzz/seeds/data_map reach the loader's limits: nesting, wide objects, inflated size.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "engine/data_map.hpp"

namespace {

const std::string& scratch_path() {
  static const std::string path = [] {
    std::string pattern = "/tmp/data_map_fuzz.XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorbelin;
  if (size < 1) return 0;
  int mode = data[0] % 3;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  DataMapKey key{};
  std::size_t key_bytes = std::min(rest.size(), key.size());
  std::copy_n(rest.begin(), key_bytes, key.begin());
  std::string payload = rest.substr(key_bytes);
  (void)derive_data_map_key(payload.substr(0, 48));

  std::string file = mode == 0   ? payload
                     : mode == 1 ? *seal_data_map(key, payload)
                                 : *seal_data_map(key, gzip_compress(payload));
  std::ofstream(scratch_path(), std::ios::binary | std::ios::trunc) << file;
  ReverseTree tree;
  if (!load_data_map_file(key, scratch_path(), tree)) return 0;
  tree.shrink();
  (void)tree.search("abc def. 12 word^");
  (void)tree.search(payload.substr(0, 64));
  return 0;
}
