/*
 * Builds the About window once, keeps it with its images for the rest of the process, and runs the
 * update check and install started from its button. A press while idle moves the shared state to
 * checking and runs check_for_update on a detached thread. That thread asks the version service,
 * validates the reply, and either reports up to date or stores the offer and relabels the button
 * Install. A press in update_available starts download_and_install on another thread. Worker
 * threads change widgets through the Fl::lock-guarded text and activation helpers; the state and
 * the offer live in mutex-guarded cells shared by pointer with every thread.
 */
#include "ui/software_about.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Single_Window.H>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/config.hpp"
#include "base/debug_log.hpp"
#include "net/download.hpp"
#include "net/server_api.hpp"
#include "platform/private_files.hpp"
#include "ui/app_gui.hpp"
#include "ui/flex_layout.hpp"
#include "ui/ico_image.hpp"
#include "ui/image_scaling.hpp"
#include "ui/theme.hpp"

namespace quorbelin {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 681;
constexpr int kPanelWidth = 700;
constexpr int kPanelHeight = 470;

// The kept window with the pictures it draws; they live as long as the window.
struct KeptWindow {
  AboutWindow about;
  // FLTK's image() stores only a raw pointer, so these shared_ptrs keep each picture alive.
  std::vector<std::shared_ptr<Fl_Image>> images;
};

std::optional<KeptWindow>& kept_window() {
  // Empty until the first successful build; a failed build leaves it empty, so the next request
  // tries again.
  static std::optional<KeptWindow> kept;
  return kept;
}

Fl_Color rgb(unsigned value) {
  // Splits 0xRRGGBB: for 0x123456 the uchar casts keep 0x12, 0x34 and 0x56, dropping the higher
  // bits.
  return fl_rgb_color(static_cast<uchar>(value >> 16), static_cast<uchar>(value >> 8),
                      static_cast<uchar>(value));
}

Fl_Box* text_line(FlexLayout& column, const std::string& text, int height, unsigned colour,
                  Fl_Font font, int size) {
  // Created while the column is the current group, so it joins the column; fixed() pins its height
  // there.
  auto* line = new Fl_Box(0, 0, column.w(), height);
  line->copy_label(text.c_str());
  line->labelcolor(rgb(colour));
  line->labelfont(font);
  line->labelsize(size);
  line->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
  column.fixed(line, height);
  return line;
}

// Shows a window that exists already, or one just built.
void present(Fl_Window* window) {
  show_in_front(window);
  // make_current after showing makes this window FLTK's drawing target.
  window->make_current();
}

void on_button(Fl_Widget*, void* data) {
  // data is &kept->about.controls, set in build_about_window.
  on_check_updates(*static_cast<UpdateControls*>(data));
}

Fl_Button* build_button(const Fl_Box& panel) {
  auto* row =
      new FlexLayout(panel.x() + 100, panel.y() + 420, panel.w() - 200, 80, FlexLayout::ROW);
  // A flexible spacer pushes the button to the right end: the row is 700 - 200 = 500 wide, leaving
  // 500 - 240 = 260 pixels for the spacer.
  new Fl_Box(0, 0, 1, 80);  // takes the free width
  auto* button = new Fl_Button(0, 0, 240, 80, "Check Updates");
  button->color(rgb(0xF36339));
  button->labelcolor(rgb(0xFFFFFF));
  button->labelfont(FL_HELVETICA_ITALIC);
  button->labelsize(20);
  button->box(FL_RFLAT_BOX);
  button->shortcut(FL_Enter);
  row->fixed(button, 240);
  row->end();
  return button;
}

// The column of texts under the panel picture; none when the logo cannot be loaded.
std::optional<Fl_Box*> build_column(const Fl_Box& panel, KeptWindow& kept) {
  // Checked before any widget is made, so a missing logo leaves no column behind.
  auto logo = load_shared_image("./images/logo-about.png");
  if (!logo) return std::nullopt;
  auto* column = new FlexLayout(panel.x() + 115, panel.y() + 100, panel.w() - 240, panel.h(),
                                FlexLayout::COLUMN);
  auto* version = text_line(*column, "Version " + std::string(current_version), 30, 0x424959,
                            FL_HELVETICA_BOLD_ITALIC, 16);
  version->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
  auto* logo_frame = new Fl_Box(0, 0, column->w(), 106);
  kept.images.push_back(scale_image(logo, 84, 84, true, false));
  logo_frame->image(kept.images.back().get());
  logo_frame->align(FL_ALIGN_INSIDE | FL_ALIGN_BOTTOM);
  column->fixed(logo_frame, 106);
  text_line(*column, "Quorbelin Inc.", 30, 0x0F2F65, FL_HELVETICA_BOLD, 24);
  text_line(*column, "Patent Pending", 30, 0x424959, FL_HELVETICA_ITALIC, 18);
  // The empty red line is the status label the update code writes to, and the value returned.
  auto* status = text_line(*column, "", 26, 0xCC0000, kPlainFont, 16);
  column->end();
  return status;
}

// Builds the whole window; none (and nothing left behind) when a picture is missing.
std::optional<KeptWindow> build_window() {
  KeptWindow kept;
  // Centred on the screen, e.g. on 1920x1080 at ((1920 - 800) / 2, (1080 - 681) / 2) = (560, 199).
  auto* window =
      new Fl_Single_Window((Fl::w() - kWidth) / 2, (Fl::h() - kHeight) / 2, kWidth, kHeight);
  window->color(rgb(0xFEFEFE));
  auto* background = new Fl_Box(0, 0, kWidth, kHeight);
  kept.images.push_back(std::shared_ptr<Fl_Image>(gradient_image(kWidth, kHeight - 1)));
  background->image(kept.images.back().get());
  set_window_icon(*window, "./images/logo.ico");
  window->label("Quorbelin | About");
  // Equal minimum and maximum sizes, so the window cannot be resized.
  window->size_range(kWidth, kHeight, kWidth, kHeight);
  auto form = load_png("./images/formbg.png");
  // Centred and raised by 50: x = 400 - 350 = 50, y = 340 - 235 - 50 = 55.
  auto* panel = new Fl_Box(kWidth / 2 - kPanelWidth / 2, kHeight / 2 - kPanelHeight / 2 - 50,
                           kPanelWidth, kPanelHeight);
  std::optional<Fl_Box*> status;
  if (form) {
    kept.images.push_back(scale_image(form, 650, 450, false, true));
    panel->image(kept.images.back().get());
    panel->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
    status = build_column(*panel, kept);
  }
  if (!status) {
    // Ended first so the window is no longer the current group when it and its children are
    // deleted; the images go with kept.
    window->end();
    delete window;
    return std::nullopt;
  }
  auto* button = build_button(*panel);
  window->end();
  // The two cells are created here and shared by pointer with every update thread started later.
  kept.about = {
      window,
      {std::make_shared<UpdateStateCell>(), std::make_shared<UpdateInfoCell>(), *status, button}};
  return kept;
}

void set_widget_text(Fl_Widget* widget, const std::string& text) {
  // FLTK's lock is held only around each widget access; between them, the 16 ms pause and
  // Fl::awake let the GUI thread run.
  Fl::lock();
  widget->copy_label(text.c_str());
  Fl::unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(16));
  Fl::awake();
  Fl::lock();
  // The parent is redrawn rather than the label alone, so the area behind the old text is
  // repainted too.
  if (widget->parent()) widget->parent()->redraw();
  Fl::unlock();
}

void set_active(Fl_Widget* widget, bool active) {
  Fl::lock();
  if (active) {
    widget->activate();
  } else {
    widget->deactivate();
  }
  Fl::unlock();
  // Fl::awake wakes the GUI thread so it redraws with the new activation.
  Fl::awake();
}

void set_state(UpdateStateCell& cell, UpdateState state) {
  std::lock_guard guard(cell.lock);
  cell.value = state;
}

// Every failure of the check or of the install ends here.
// The user sees "Please try again!"; why (a refused file, a bad signature, the network) is
// for whoever looks with --debug.
void back_to_idle(const UpdateControls& controls, bool reset_button_label, const std::string& why) {
  // reset_button_label is true only from download_and_install, where the button reads Install.
  debug_log("Update failed: " + why);
  set_state(*controls.update_state, UpdateState::idle);
  set_active(controls.check_updates_button, true);
  if (reset_button_label) set_button_text(controls.check_updates_button, "Check Updates");
  set_status_text(controls.status_label, "Please try again!");
}

bool is_empty_member(const nlohmann::json& value) {
  // Empty means null, false, "", 0 or an empty array or object; e.g. "io_map": false makes
  // read_update_offer fail.
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_number()) return value == 0;
  return value.empty();  // arrays and objects
}

std::string lower_case(const std::string& text) {
  std::string lowered;
  // Root-locale lowering lets version names compare without case, e.g. "V2" matches "v2".
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

}  // namespace

std::optional<AboutWindow> about_window() {
  // None until the window has been built.
  if (!kept_window()) return std::nullopt;
  return kept_window()->about;
}

std::optional<OutcomeReceiver> build_about_window(const std::optional<GuiValue>&) {
  auto& kept = kept_window();
  if (!kept) {
    auto built = build_window();
    // A missing picture gives no window and no outcome; the next request tries again.
    if (!built) return std::nullopt;
    kept = std::move(built);
    // The callback's data lives in the kept window, which is never destroyed.
    kept->about.controls.check_updates_button->callback(on_button, &kept->about.controls);
  }
  present(kept->about.window);
  // About never returns an outcome receiver, whether raised or built.
  return std::nullopt;
}

void on_check_updates(const UpdateControls& controls) {
  UpdateState state;
  {
    // The state is copied under its lock and acted on after the lock is released.
    std::lock_guard guard(controls.update_state->lock);
    state = controls.update_state->value;
  }
  // The state leaves idle before the thread starts, so presses during the check match neither
  // branch and do nothing.
  if (state == UpdateState::idle) {
    set_state(*controls.update_state, UpdateState::checking);
    set_status_text(controls.status_label, "Checking please wait...");
    controls.check_updates_button->deactivate();
    // controls is copied into the thread; its cells are shared pointers, so both sides see the
    // same state.
    std::thread(check_for_update, controls).detach();
    return;
  }
  if (state != UpdateState::update_available) return;
  // The offer is read under its lock, which is held until the function returns, after the download
  // thread has started.
  std::lock_guard info_guard(controls.update_info->lock);
  if (!controls.update_info->value) return;
  std::string link = controls.update_info->value->full_download_link;
  controls.check_updates_button->deactivate();
  set_state(*controls.update_state, UpdateState::downloading);
  // The private folder of our downloads; none (an empty path) when it cannot be had.
  auto private_folder = platform::download_folder();
  // An empty path is passed on; download_and_install then goes back to idle before any download.
  std::filesystem::path folder = private_folder ? *private_folder : std::filesystem::path();
  std::thread(download_and_install, folder, link, controls.status_label,
              controls.check_updates_button, controls.update_state, DownloadLimits{})
      .detach();
}

Result<std::string> version_check_url() {
  auto base = config_value(kServiceBaseAddress);
  if (!base) return fail(base.error());
  auto port = config_value(kServicePortSetting);
  // An absent or empty configured port falls back to service_port: base B with port 8080 gives B +
  // ":8080" + kVersionCheckPath.
  std::string port_text = port && !port->empty() ? *port : std::to_string(service_port);
  return *base + ":" + port_text + kVersionCheckPath;
}

Result<UpdateInfo> read_update_offer(const nlohmann::json& payload) {
  // All five members must be present and non-empty, io_map included, although UpdateInfo keeps
  // four; the first failing member names the error.
  for (const char* member : {"version_name", "io_map", "full_download_link",
                             "process_download_link", "map_download_link"}) {
    if (!payload.is_object() || !payload.contains(member) || is_empty_member(payload[member])) {
      return fail(std::string("missing or empty: ") + member);
    }
  }
  return UpdateInfo{json_text_form(payload["version_name"]),
                    json_text_form(payload["full_download_link"]),
                    json_text_form(payload["process_download_link"]),
                    json_text_form(payload["map_download_link"])};
}

bool is_current_version(const std::string& version_name) {
  return lower_case(version_name) == lower_case(std::string(current_version));
}

void check_for_update(UpdateControls controls) {
  auto url = version_check_url();
  // Failures before an offer leave the button label alone.
  if (!url) return back_to_idle(controls, false, url.error());
  ApiResult reply = api_request(*url, std::nullopt, false);
  // ApiResult holds the JSON at index 0 and an ApiError otherwise.
  if (reply.index() != 0)
    return back_to_idle(controls, false, api_error_text(std::get<ApiError>(reply)));
  auto offer = read_update_offer(std::get<0>(reply));
  if (!offer) return back_to_idle(controls, false, offer.error());
  // An offer matching the running version counts as up to date, and the button stays disabled.
  if (is_current_version(offer->version_name)) {
    set_active(controls.check_updates_button, false);
    apply_check_result(controls, std::nullopt);
  } else {
    set_active(controls.check_updates_button, true);
    apply_check_result(controls, std::move(*offer));
  }
}

void apply_check_result(const UpdateControls& controls, std::optional<UpdateInfo> result) {
  if (!result) {
    set_button_text(controls.check_updates_button, "Check Updates");
    set_status_text(controls.status_label, "Software is up to date");
    set_state(*controls.update_state, UpdateState::idle);
    return;
  }
  std::string version = result->version_name;
  {
    std::lock_guard guard(controls.update_info->lock);
    // Stored before the state becomes update_available, so a press that sees that state finds the
    // offer.
    controls.update_info->value = std::move(result);
  }
  set_button_text(controls.check_updates_button, "Install");
  set_status_text(controls.status_label, "Install latest version " + version);
  set_state(*controls.update_state, UpdateState::update_available);
}

void download_and_install(std::filesystem::path folder, std::string full_download_link,
                          Fl_Box* status_label, Fl_Button* check_updates_button,
                          std::shared_ptr<UpdateStateCell> update_state, DownloadLimits limits) {
  // Controls are rebuilt without the offer cell; back_to_idle uses only the state, button and
  // label.
  UpdateControls controls{std::move(update_state), nullptr, status_label, check_updates_button};
  set_status_text(status_label, "Started downloading");
  // The first status is written before the folder check, so a missing folder then replaces it with
  // the retry text.
  if (folder.empty()) return back_to_idle(controls, true, "no private folder for downloads");
  auto saved = download_package(
      folder, full_download_link,
      [status_label](std::uint32_t percent) { show_download_progress(status_label, percent); },
      limits);
  if (!saved) return back_to_idle(controls, true, saved.error());
  set_status_text(status_label, "Processing for install");
  if (auto started = start_signed_installer(*saved); !started)
    return back_to_idle(controls, true, started.error());
  // Success ends once the installer has started: state idle, button re-enabled and relabelled.
  set_state(*controls.update_state, UpdateState::idle);
  set_active(check_updates_button, true);
  set_button_text(check_updates_button, "Check Updates");
  set_status_text(status_label, "Installing ...");
}

void show_download_progress(Fl_Box* status_label, std::uint32_t percent) {
  // e.g. 42 shows "Downloading  42%", with two spaces.
  set_status_text(status_label, "Downloading  " + std::to_string(percent) + "%");
}

void set_status_text(Fl_Widget* label, const std::string& text) {
  set_widget_text(label, text);
}

void set_button_text(Fl_Widget* button, const std::string& text) {
  set_widget_text(button, text);
}

}  // namespace quorbelin
