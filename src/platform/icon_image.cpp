#include "platform/icon_image.hpp"

#include <cstring>

namespace quorbelin::platform {
namespace {

std::uint32_t read_le(std::span<const std::uint8_t> data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + i];
  return value;
}

struct IconEntry {
  int width;
  int height;
  std::uint32_t size;
  std::uint32_t offset;
};

Result<IconEntry> largest_entry(std::span<const std::uint8_t> data) {
  if (data.size() < 6 || read_le(data, 0, 2) != 0 || read_le(data, 2, 2) != 1)
    return fail("not an icon file");
  std::uint32_t count = read_le(data, 4, 2);
  if (count == 0 || data.size() < 6 + 16 * std::size_t{count})
    return fail("icon directory cut off");
  std::optional<IconEntry> best;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t at = 6 + 16 * std::size_t{i};
    IconEntry entry{data[at] ? data[at] : 256, data[at + 1] ? data[at + 1] : 256,
                    read_le(data, at + 8, 4), read_le(data, at + 12, 4)};
    if (!best || entry.width * entry.height > best->width * best->height) best = entry;
  }
  if (best->offset > data.size() || best->size > data.size() - best->offset)
    return fail("icon image lies outside the file");
  return *best;
}

}  // namespace

Result<IconImage> decode_ico(std::span<const std::uint8_t> data) {
  auto entry = largest_entry(data);
  if (!entry) return Error{entry.error()};
  auto image = data.subspan(entry->offset, entry->size);
  if (image.size() < 40 || read_le(image, 0, 4) < 40) return fail("icon image is not a bitmap");
  int width = static_cast<int>(read_le(image, 4, 4));
  int stacked_height = static_cast<int>(read_le(image, 8, 4));
  int bits = static_cast<int>(read_le(image, 14, 2));
  std::uint32_t compression = read_le(image, 16, 4);
  int height = stacked_height / 2;
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || compression != 0 ||
      (bits != 32 && bits != 24))
    return fail("unsupported icon bitmap");
  std::size_t header = read_le(image, 0, 4);
  std::size_t color_stride = ((std::size_t(width) * bits + 31) / 32) * 4;
  std::size_t mask_stride = ((std::size_t(width) + 31) / 32) * 4;
  if (image.size() < header + color_stride * height + mask_stride * height)
    return fail("icon bitmap cut off");

  IconImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  const std::uint8_t* colors = image.data() + header;
  const std::uint8_t* mask = colors + color_stride * height;
  for (int y = 0; y < height; ++y) {
    int source_row = height - 1 - y;  // bitmaps are stored bottom-up
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* pixel = colors + source_row * color_stride + x * (bits / 8);
      bool masked = mask[source_row * mask_stride + x / 8] & (0x80 >> (x % 8));
      std::uint8_t* target = &out.rgba[(std::size_t(y) * width + x) * 4];
      target[0] = pixel[2];
      target[1] = pixel[1];
      target[2] = pixel[0];
      target[3] = bits == 32 ? pixel[3] : (masked ? 0 : 255);
    }
  }
  return out;
}

}  // namespace quorbelin::platform
