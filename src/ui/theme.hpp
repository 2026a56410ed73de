#pragma once
// The program's light-blue look of the toolkit.

#include <FL/Enumerations.H>

namespace quorbelin {

/// The face of the plain texts (the dialogs, the splash's version, About's status line): the
/// sans face that every other label is drawn in, so that no window mixes in the serif one.
inline constexpr Fl_Font kPlainFont = FL_HELVETICA;

/// Switches the toolkit to the light-blue theme: the "gtk+" scheme with its colour map, our
/// own drawing of the standard box and frame types, the tooltip style, and no drawn keyboard
/// focus. GUI thread only, after the toolkit has started.
void apply_light_blue_theme();

}  // namespace quorbelin
