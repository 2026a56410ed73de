/*
 * Pins the plain helpers behind the main window and its dialogs. These are the message kinds and
 * their exact names, the background gradient's pixels, each kind's dialog style, the scaling rule
 * for pictures, the settings background height and the window title. None of the cases opens a
 * window. They compare computed values with fixed expectations, so any change to colours, texts or
 * sizes shows up here.
 */
#include "ui/app_gui.hpp"

#include <FL/Fl_RGB_Image.H>
#include <FL/fl_ask.H>
#include <gtest/gtest.h>

#include <array>

#include "ui/dialogs.hpp"
#include "ui/image_scaling.hpp"
#include "ui/panel.hpp"

namespace quorbelin {
namespace {

TEST(MessageKind, ReadsOnlyTheExactNames) {
  const std::array kinds{MessageKind::error, MessageKind::success, MessageKind::info,
                         MessageKind::danger, MessageKind::null};
  const std::array names{"error", "success", "info", "danger", "null"};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // The enum's numeric values are checked too, so the kinds must stay in this order, 0 to 4.
    EXPECT_EQ(static_cast<int>(kinds[i]), static_cast<int>(i));
    EXPECT_EQ(message_kind_name(kinds[i]), names[i]);
    EXPECT_EQ(parse_message_kind(message_kind_name(kinds[i])), kinds[i]);
  }
  // Parsing is exact, with no trimming and no case folding. Every near miss, the empty text
  // included, falls back to MessageKind::null.
  for (const char* text : {"Success", " success", "success ", "", "SUCCESS", "succes"})
    EXPECT_EQ(parse_message_kind(text), MessageKind::null) << '"' << text << '"';
}

// Reads the pixel at (x, y) from a 3-byte RGB buffer. The row stride is w() × 3, which is only
// right when rows are unpadded, as the ld() check below confirms for the window-sized image.
std::array<int, 3> pixel(const Fl_RGB_Image& image, int x, int y) {
  const auto* data = reinterpret_cast<const unsigned char*>(image.data()[0]);
  const unsigned char* p = data + (static_cast<std::size_t>(y) * image.w() + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST(GradientImage, HasTheExactTruncatedColours) {
  auto one = gradient_image(1, 1);
  EXPECT_EQ(one->w(), 1);
  EXPECT_EQ(one->d(), 3);
  EXPECT_EQ(pixel(*one, 0, 0), (std::array{234, 254, 255}));

  // (1,0) and (0,1) get the same colour, so both axes weigh equally in the gradient. The 2x2 far
  // corner (1,1) matches the 800x650 image's (799,0) and (0,649), so the colour follows the
  // position relative to the image's size, not the pixel count.
  auto two = gradient_image(2, 2);
  EXPECT_EQ(pixel(*two, 0, 0), (std::array{234, 254, 255}));
  EXPECT_EQ(pixel(*two, 1, 0), (std::array{239, 253, 251}));
  EXPECT_EQ(pixel(*two, 0, 1), (std::array{239, 253, 251}));
  EXPECT_EQ(pixel(*two, 1, 1), (std::array{244, 252, 248}));

  auto window = gradient_image(800, 650);
  EXPECT_EQ(window->w(), 800);
  EXPECT_EQ(window->h(), 650);
  EXPECT_EQ(window->ld(), 0);  // rows without padding
  EXPECT_EQ(pixel(*window, 0, 0), (std::array{234, 254, 255}));
  EXPECT_EQ(pixel(*window, 799, 0), (std::array{244, 252, 248}));
  EXPECT_EQ(pixel(*window, 0, 649), (std::array{244, 252, 248}));
  EXPECT_EQ(pixel(*window, 799, 649), (std::array{254, 251, 241}));
}

TEST(DialogStyle, FollowsTheKind) {
  struct Case {
    MessageKind kind;
    std::string icon, title;
    Fl_Color pressed;
    int beep;
  };
  // The null kind borrows the error icon and the error beep, but it has an empty title and its own
  // pressed colour.
  const Case cases[] = {
      {MessageKind::error, "./images/error-icon.png", "Oops, Error!", 0xED1B2E00, FL_BEEP_ERROR},
      {MessageKind::success, "./images/success-icon.png", "Great!", 0x25AE8800,
       FL_BEEP_NOTIFICATION},
      {MessageKind::info, "./images/info-icon.png", "Acknowledgement!", 0x2196F300,
       FL_BEEP_MESSAGE},
      {MessageKind::danger, "./images/warning-icon.png", "Warning!", 0xF84D0200, FL_BEEP_ERROR},
      {MessageKind::null, "./images/error-icon.png", "", 0xE2755E00, FL_BEEP_ERROR},
  };
  for (const auto& c : cases) {
    const DialogStyle style = dialog_style(c.kind);
    EXPECT_EQ(style.icon_path, c.icon);
    EXPECT_EQ(style.title, c.title);
    EXPECT_EQ(style.button_selection, c.pressed);
    EXPECT_EQ(style.beep, c.beep);
  }
  // Empty text still produces the spacer paragraph and the centred bold wrapper.
  EXPECT_EQ(dialog_text(""), "<p> </p><center><b></b></center>");
}

TEST(ScaledSize, KeepsProportionsAndEnlargesOnlyWhenAllowed) {
  struct Case {
    int w, h, width, height;
    bool proportional, can_expand;
    std::pair<int, int> drawn;
  };
  // Without can_expand a picture is only ever shrunk; 400x200 stays 400x200. When proportional,
  // one factor applies to both sides: 200x100 into 32x32 scales by 32/200 = 0.16, giving 32x16.
  // When not proportional, each side is clamped on its own, so 800x400 becomes exactly 720x344.
  const Case cases[] = {
      {720, 344, 720, 344, false, false, {720, 344}},  // the posters' own size
      {800, 400, 720, 344, false, false, {720, 344}},  // shrunk, aspect not kept
      {400, 200, 720, 344, false, false, {400, 200}},  // not enlarged
      {128, 128, 32, 32, true, true, {32, 32}},        // the loading logo
      {16, 16, 32, 32, true, true, {32, 32}},          // enlarged
      {16, 16, 32, 32, true, false, {16, 16}},
      {200, 100, 32, 32, true, true, {32, 16}},      // aspect kept
      {250, 50, 500, 100, false, true, {500, 100}},  // header picture, stretched
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scaled_size(c.w, c.h, c.width, c.height, c.proportional, c.can_expand), c.drawn)
        << c.w << "x" << c.h << " to " << c.width << "x" << c.height;
  }
}

TEST(SettingsBackground, GrowsWithTheRowsAboveItsLeastHeight) {
  // With 610 as the second argument, two rows and no row count both give 450, and five rows give
  // 560.
  EXPECT_EQ(settings_background_height(2, 610), 450);
  EXPECT_EQ(settings_background_height(5, 610), 560);
  EXPECT_EQ(settings_background_height(std::nullopt, 610), 450);
}

TEST(MainWindowTitle, JoinsProductVersionAndSuffix) {
  EXPECT_EQ(main_window_title(kSettingsSuffix), "Quorbelin V2.3.2.0 Patent Pending | Settings");
  EXPECT_EQ(main_window_title(kConfirmRemovalSuffix),
            "Quorbelin V2.3.2.0 Patent Pending | Confirm Removal");
}

}  // namespace
}  // namespace quorbelin
