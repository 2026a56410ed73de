#pragma once
// The About window and the update feature it hosts: Check Updates asks the web service for
// the latest version on a worker thread; when it differs from ours the button becomes
// Install, which downloads, verifies and starts the installer on another worker thread.
// Worker threads change only the status label and the button, under the toolkit lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/gui_tasks.hpp"
#include "base/result.hpp"
#include "net/download.hpp"

class Fl_Box;
class Fl_Button;
class Fl_Widget;
class Fl_Window;

namespace quorbelin {

/// The state of one About window's update feature.
enum class UpdateState : std::uint8_t {
  idle = 0,
  checking = 1,
  update_available = 2,
  downloading = 3
};

/// The offered update, as the service wrote it.
struct UpdateInfo {
  std::string version_name;
  std::string full_download_link;
  std::string process_download_link;
  std::string map_download_link;
};

/// `update_state`: an `UpdateState` behind its mutex.
struct UpdateStateCell {
  std::mutex lock;
  UpdateState value = UpdateState::idle;
};

/// `update_info`: the latest offered update behind its mutex. Taken before `update_state`
/// when both are held.
struct UpdateInfoCell {
  std::mutex lock;
  std::optional<UpdateInfo> value;
};

/// What the button's handler and the worker threads share: the two cells and the widgets.
struct UpdateControls {
  std::shared_ptr<UpdateStateCell> update_state;
  std::shared_ptr<UpdateInfoCell> update_info;
  Fl_Box* status_label = nullptr;
  Fl_Button* check_updates_button = nullptr;
};

/// The port of the web service.
inline constexpr unsigned service_port = 9111;
/// Optional setting that moves the service to another port (tests run their own server).
inline constexpr const char* kServicePortSetting = "service_port";
/// The request path of the version check.
inline constexpr const char* kVersionCheckPath = "/apis/version-checker/last_version.js";

/// GUI task: builds the About window once and shows it; later requests show it again. A
/// build that cannot load its two pictures is abandoned and tried again next time.
std::optional<OutcomeReceiver> build_about_window(const std::optional<GuiValue>& argument);

/// The kept window and its update controls; none until a build completed. GUI thread only.
struct AboutWindow {
  Fl_Window* window = nullptr;
  UpdateControls controls;
};
std::optional<AboutWindow> about_window();

/// The button's callback (GUI thread): starts the check or the download by the state.
void on_check_updates(const UpdateControls& controls);

/// The version-check thread's body.
void check_for_update(UpdateControls controls);

/// Shows the check's outcome: up to date (none) or the offered update.
void apply_check_result(const UpdateControls& controls, std::optional<UpdateInfo> result);

/// The version-check URL: the base address, ":", the port, the path.
Result<std::string> version_check_url();

/// The offered update of a version-check payload; an error when a required member is
/// missing or empty (null, "", 0, false, [] or {}).
Result<UpdateInfo> read_update_offer(const nlohmann::json& payload);

/// Whether the offered version is ours, letter case ignored (full Unicode lower case).
bool is_current_version(const std::string& version_name);

/// The download-and-install thread's body. It always ends idle with an active button.
void download_and_install(std::filesystem::path folder, std::string full_download_link,
                          Fl_Box* status_label, Fl_Button* check_updates_button,
                          std::shared_ptr<UpdateStateCell> update_state, DownloadLimits limits);

/// Shows "Downloading  " with the percentage on the label.
void show_download_progress(Fl_Box* status_label, std::uint32_t percent);

/// Change a widget's label from any thread: under the toolkit lock, then a 16 ms pause, a
/// wake-up of the GUI thread and a redraw of the parent.
void set_status_text(Fl_Widget* label, const std::string& text);
void set_button_text(Fl_Widget* button, const std::string& text);

}  // namespace quorbelin
