#pragma once
// Texts from the store can be of any length; the toolkit would send a label of a megabyte to
// the X server as one drawing request, which the server refuses (and the toolkit then ends the
// program). A label that cannot be seen whole anyway is drawn shortened to what fits.

#include <FL/Enumerations.H>

#include <string>

namespace quorbelin {

/// The text as one line of at most max_width pixels in the font: the text itself when it fits,
/// otherwise its longest beginning (whole UTF-8 characters) that fits with "…" after it.
/// GUI thread only (it measures with the toolkit).
std::string elided_text(const std::string& text, Fl_Font font, int size, int max_width);

}  // namespace quorbelin
