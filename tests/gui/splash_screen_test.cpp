// clang-format off
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include "ui/splash_screen.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Single_Window.H>

#include "ui/app_gui.hpp"
#include "ui/event_widget.hpp"

namespace quorbelin {
namespace {

using testing::GuiTest;
using testing::pump_until;
using Clock = std::chrono::steady_clock;

// Adds nothing to GuiTest; the splash tests only get their own suite name from it.
class SplashScreenTest : public GuiTest {};

// Yields null for an empty result, for any GuiValue alternative other than Window, and for a
// Window whose handle is null, so each caller needs only one null check.
Fl_Window* window_of(const std::optional<GuiValue>& value) {
  if (!value || !std::holds_alternative<Window>(*value)) return nullptr;
  return std::get<Window>(*value).handle;
}

// Waits until the frame shows another image than `from`; gives the seconds it took.
double seconds_until_change(Fl_Box* frame, const Fl_Image* from) {
  // The start is taken before pumping, so the returned span covers the whole wait; if the image
  // never changes within the limit of 10, the expectation fails but the elapsed time is still
  // returned.
  const auto start = Clock::now();
  EXPECT_TRUE(pump_until([&] { return frame->image() != from; }, 10));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(SplashScreenTest, ShowsThePostersInTurnWithTheVersionUntilHidden) {
  // Taken before the build is posted, so the first poster's span below also counts the time spent
  // building the window and running the layout checks.
  const auto built = Clock::now();
  // get() blocks until the GUI thread has run build_splash_window and handed back its result.
  auto posted = testing::post_task(build_splash_window);
  Fl_Window* window = window_of(posted.get());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->visible());
  EXPECT_EQ(window->w(), 720);
  EXPECT_EQ(window->h(), 344);
  EXPECT_EQ(window->border(), 0);
  // The children are expected in this order: the poster frame first, then the version label; if
  // the order changes, dynamic_cast gives null and the assert below stops the test.
  auto* frame = dynamic_cast<Fl_Box*>(window->child(0));
  auto* version = dynamic_cast<Fl_Box*>(window->child(1));
  ASSERT_TRUE(frame && version);
  EXPECT_STREQ(version->label(), "V2.3.2.0");
  // Centred where a 50 x 30 box at (40, 158) centres it, in a box that holds the text.
  EXPECT_EQ(version->x() + version->w() / 2, 40 + 50 / 2);
  // With integer halving, the expected centre is x = 40 + 25 = 65 and y = 158 + 15 = 173.
  EXPECT_EQ(version->y() + version->h() / 2, 158 + 30 / 2);
  EXPECT_EQ(version->labelcolor(), 0x10101000u);
  EXPECT_EQ(version->labelfont(), FL_HELVETICA);
  // static_cast assumes build_splash_window makes an EventWidget<Fl_Single_Window>, whose kept
  // list holds the three posters in display order.
  auto& kept = static_cast<EventWidget<Fl_Single_Window>*>(window)->kept;
  ASSERT_EQ(kept.size(), 3u);
  const auto* poster1 = static_cast<Fl_Image*>(kept[0].get());
  const auto* poster2 = static_cast<Fl_Image*>(kept[1].get());
  const auto* poster3 = static_cast<Fl_Image*>(kept[2].get());
  EXPECT_EQ(frame->image(), poster1);
  EXPECT_EQ(poster1->w(), 720);
  EXPECT_EQ(poster1->h(), 344);
  testing::screenshot("splash");

  // The first poster stays two rounds (about 4 s), the next ones one round each.
  seconds_until_change(frame, poster1);
  // The time is measured from the build, not from the wait; 3.9 leaves 0.1 s of slack under the
  // two rounds of about 2 s each.
  const double first = std::chrono::duration<double>(Clock::now() - built).count();
  EXPECT_GE(first, 3.9);
  EXPECT_EQ(frame->image(), poster2);
  const double second = seconds_until_change(frame, poster2);
  EXPECT_GE(second, 1.9);
  // The upper bound of 4.0 tells one round from two, so the second poster must not repeat the
  // first poster's double stay.
  EXPECT_LT(second, 4.0);
  EXPECT_EQ(frame->image(), poster3);
  testing::screenshot("splash-third-poster");

  // The hide runs on the GUI thread like the build, and its result carries no value.
  auto hidden = testing::post_task(hide_window, GuiValue{Window{window}});
  EXPECT_FALSE(hidden.get().has_value());
  EXPECT_FALSE(window->visible());
  // Hidden, the poster thread sets no further poster.
  testing::pump_for(2.5);
  EXPECT_EQ(frame->image(), poster3);
}

TEST_F(SplashScreenTest, EscapeHidesTheSplashAndTheLaterHideChangesNothing) {
  auto posted = testing::post_task(build_splash_window);
  Fl_Window* window = window_of(posted.get());
  ASSERT_NE(window, nullptr);
  // The key is passed both as the FL_Escape code and as its text, "\033".
  testing::press_key(window, FL_Escape, "\033");
  EXPECT_FALSE(window->visible());
  // Hiding a window that is already hidden still gives no value and does not show it again.
  auto hidden = testing::post_task(hide_window, GuiValue{Window{window}});
  EXPECT_FALSE(hidden.get().has_value());
  EXPECT_FALSE(window->visible());
}

TEST_F(SplashScreenTest, AMissingPosterMeansNoSplash) {
  // Removing a single poster is enough to make the whole build fail.
  remove_image("startup-poster3-v2.jpg");
  auto posted = testing::post_task(build_splash_window);
  EXPECT_FALSE(posted.get().has_value());
  // With no first window, the build left no window shown, not even a partly built one.
  EXPECT_EQ(Fl::first_window(), nullptr);
}

// Unlike the other tests, this one calls hide_window directly, not through a posted task.
TEST_F(SplashScreenTest, HideWindowHidesTheWindowItCarriesAndIgnoresAnythingElse) {
  Fl_Single_Window window(120, 80);
  window.end();
  window.show();
  // Showing is asynchronous under X, so the test pumps events until the window is mapped.
  ASSERT_TRUE(pump_until([&] { return window.visible() != 0; }));
  // These are each non-window case: an empty value, a bool, a field map and a Window with a null
  // handle; all of them must leave the window shown.
  const std::optional<GuiValue> others[] = {std::nullopt, GuiValue{true}, GuiValue{FieldMap{}},
                                            GuiValue{Window{nullptr}}};
  for (const auto& other : others) {
    EXPECT_FALSE(hide_window(other).has_value());
    EXPECT_TRUE(window.visible());
  }
  EXPECT_FALSE(hide_window(GuiValue{Window{&window}}).has_value());
  EXPECT_FALSE(window.visible());
}

class LoadingWindowTest : public GuiTest {};

TEST_F(LoadingWindowTest, CentresTheAnimationAndLogoOnTheGradient) {
  auto posted = testing::post_task(build_loading_window);
  Fl_Window* window = window_of(posted.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->w(), 600);
  EXPECT_EQ(window->h(), 350);
  EXPECT_EQ(window->border(), 0);
  auto* background = dynamic_cast<Fl_Box*>(window->child(0));
  auto* canvas = dynamic_cast<Fl_Box*>(window->child(1));
  auto* logo = dynamic_cast<Fl_Box*>(window->child(2));
  ASSERT_TRUE(background && canvas && logo);
  ASSERT_NE(background->image(), nullptr);
  EXPECT_EQ(background->image()->w(), 600);
  // The canvas is centred: (600 − 150) / 2 = 225 and (350 − 150) / 2 = 100.
  EXPECT_EQ(canvas->x(), 225);
  EXPECT_EQ(canvas->y(), 100);
  EXPECT_EQ(canvas->w(), 150);  // the animation's own size
  EXPECT_EQ(canvas->h(), 150);
  // The logo's centre is the window's centre: 600 / 2 = 300 and 350 / 2 = 175.
  EXPECT_EQ(logo->x() + logo->w() / 2, 300);
  EXPECT_EQ(logo->y() + logo->h() / 2, 175);
  ASSERT_NE(logo->image(), nullptr);
  EXPECT_EQ(logo->image()->w(), 32);
  EXPECT_EQ(logo->image()->h(), 32);

  // The animation plays on the toolkit's timer.
  const Fl_Image* first = canvas->image();
  ASSERT_NE(first, nullptr);
  // Only event pumping happens here, so a frame change proves that the animation advances by
  // itself.
  EXPECT_TRUE(pump_until([&] { return canvas->image() != first; }, 5));
  testing::screenshot("loading-window");

  // close_loading_window runs on the GUI thread, and the lambda returns true so that the future
  // has a value to wait on.
  auto closed = testing::post([window] {
    close_loading_window(GuiValue{Window{window}});
    return true;
  });
  EXPECT_TRUE(closed.get());
  EXPECT_FALSE(window->visible());
}

TEST_F(LoadingWindowTest, MissingPicturesMeanNoLoadingWindow) {
  // In each round, a different single picture is missing, and each case must end with no result
  // and no shown window.
  for (const char* picture : {"loading-3.gif", "logo.png"}) {
    SCOPED_TRACE(picture);
    std::filesystem::copy(testing::source_images(), "images",
                          std::filesystem::copy_options::overwrite_existing);
    remove_image(picture);
    auto posted = testing::post_task(build_loading_window);
    EXPECT_FALSE(posted.get().has_value());
    EXPECT_EQ(Fl::first_window(), nullptr);
  }
}

TEST_F(LoadingWindowTest, ClosingNothingPostsNothingAndReturnsAtOnce) {
  // The GUI is up but not pumped meanwhile: a posted hide would stay queued, and the worker
  // would wait for it.
  std::promise<void> closed;
  auto finished = closed.get_future();
  std::thread worker([&closed] {
    // Neither call carries a Window, so each must return without posting anything to the GUI
    // thread.
    close_loading_window(std::nullopt);
    close_loading_window(GuiValue{true});
    closed.set_value();
  });
  // A worker that posted a hide would still be waiting after 2 s, because nothing pumps the queue.
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(gui_task_queued());
  // Lets a worker that did post go, so that it can be joined.
  pump_until(
      [&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // The worker is joined only after the pump above, so the join cannot block on a pending GUI
  // task.
  worker.join();
}

}  // namespace
}  // namespace quorbelin
