#include "ui/elided_text.hpp"

#include <FL/fl_draw.H>

#include <vector>

namespace quorbelin {

namespace {

constexpr const char* kEllipsis = "\u2026";

// No line of a window shows this many bytes, so a longer text is never measured whole.
constexpr std::size_t kLongestShown = 1024;

bool continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool fits(const std::string& text, std::size_t length, int max_width) {
  return fl_width(text.c_str(), static_cast<int>(length)) <= max_width;
}

}  // namespace

std::string elided_text(const std::string& text, Fl_Font font, int size, int max_width) {
  fl_font(font, size);
  if (text.size() <= kLongestShown && fits(text, text.size(), max_width)) return text;
  // The character boundaries of the part that could be shown, searched for the longest
  // beginning that leaves room for the ellipsis.
  std::vector<std::size_t> ends{0};
  for (std::size_t i = 1; i <= text.size() && i <= kLongestShown; ++i) {
    if (i == text.size() || !continuation_byte(text[i])) ends.push_back(i);
  }
  const int room = max_width - static_cast<int>(fl_width(kEllipsis));
  std::size_t low = 0, high = ends.size() - 1;  // ends[low] fits; ends[high + 1] does not
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (fits(text, ends[middle], room))
      low = middle;
    else
      high = middle - 1;
  }
  return text.substr(0, ends[low]) + kEllipsis;
}

}  // namespace quorbelin
