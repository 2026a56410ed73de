#pragma once
// The message dialog (OK) and the confirm dialog (Yes / Cancel), built per use on the GUI
// thread, and the helpers through which a worker thread shows one and waits for its answer.

#include <FL/Enumerations.H>

#include <optional>
#include <string>

#include "base/gui_tasks.hpp"
#include "base/result.hpp"
#include "ui/app_gui.hpp"

namespace quorbelin {

/// How a message dialog of one kind looks and sounds.
struct DialogStyle {
  const char* icon_path;
  const char* title;
  Fl_Color button_selection;  ///< the OK button's colour while pressed
  int beep;                   ///< the fl_beep type
};

/// The style row of a kind.
DialogStyle dialog_style(MessageKind kind);

/// The dialogs' text view content: the text bold and centred under an empty paragraph.
std::string dialog_text(const std::string& text);

/// Worker threads only: shows a message dialog and waits until it is dismissed.
void show_message(MessageKind kind, std::string text);

/// GUI thread only: shows a message dialog and goes on at once, for a handler that must not
/// wait (the toolkit's callbacks).
void show_message_at_once(MessageKind kind, std::string text);

/// Worker threads only: asks a yes-or-no question; true only for "Yes". Fails with "Confirm
/// dialog failed." when no answer came and "Confirm data invalid." for a non-Bool answer.
Result<bool> show_confirm(std::string title, std::string text);

/// The answer a confirm outcome stands for: a Bool is the answer, none "Confirm dialog
/// failed.", anything else "Confirm data invalid.".
Result<bool> confirm_answer(const std::optional<GuiValue>& outcome);

/// GUI task: shows the message dialog for a {"respond", "payload"} request; its outcome is
/// the dialog `Window` once it is dismissed. None for a request that is not a `FieldMap`.
std::optional<OutcomeReceiver> build_message_dialog(const std::optional<GuiValue>& request);

/// GUI task: shows the confirm dialog for a {"title", "payload"} request; its outcome is the
/// answer as a Bool. None for a request that is not a `FieldMap`.
std::optional<OutcomeReceiver> build_confirm_dialog(const std::optional<GuiValue>& request);

}  // namespace quorbelin
