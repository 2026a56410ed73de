#pragma once
// The program's light-blue look of the toolkit.

namespace quorbelin {

/// Switches the toolkit to the light-blue theme: the "gtk+" scheme with its colour map, our
/// own drawing of the standard box and frame types, the tooltip style, and no drawn keyboard
/// focus. GUI thread only, after the toolkit has started.
void apply_light_blue_theme();

}  // namespace quorbelin
