// clang-format off
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_draw.H>

#include "store/database.hpp"
#include "ui/panel.hpp"

namespace quorbelin {
namespace {

using testing::GuiTest;

// One row widget of a list: the flex row, its inner group, check button, label and trash.
struct RowWidgets {
  Fl_Group* row;
  Fl_Group* inner;
  Fl_Check_Button* check;
  Fl_Box* label;
  Fl_Box* trash;  // Select Applications only
};

// Returns the first child of the scroll that is an Fl_Pack, which is the list of rows. Returns
// null when the scroll holds none.
Fl_Pack* list_of(Fl_Scroll* scroll) {
  for (int i = 0; i < scroll->children(); ++i) {
    if (auto* pack = dynamic_cast<Fl_Pack*>(scroll->child(i))) return pack;
  }
  return nullptr;
}

// Skips unlabelled boxes, so only a labelled Fl_Box counts as the error frame. Null means the
// scroll shows no such frame.
Fl_Box* error_frame_of(Fl_Scroll* scroll) {
  for (int i = 0; i < scroll->children(); ++i) {
    auto* box = dynamic_cast<Fl_Box*>(scroll->child(i));
    if (box != nullptr && box->label() != nullptr) return box;
  }
  return nullptr;
}

// Casts without checking. The index must lie within the pack, and each row must have the shape
// RowWidgets describes: the inner group first, holding the check button and then the label. The
// trash is set only when the row has a second child and is null otherwise.
RowWidgets row_of(Fl_Pack* list, int index) {
  auto* row = static_cast<Fl_Group*>(list->child(index));
  auto* inner = static_cast<Fl_Group*>(row->child(0));
  return {row, inner, static_cast<Fl_Check_Button*>(inner->child(0)),
          static_cast<Fl_Box*>(inner->child(1)),
          row->children() > 1 ? static_cast<Fl_Box*>(row->child(1)) : nullptr};
}

// Finds the settings list's scroll by its type among the settings panel's children. Returns null
// if the panel has none.
Fl_Scroll* settings_scroll() {
  auto* panel = main_window_state().settings_panel;
  for (int i = 0; i < panel->children(); ++i) {
    if (auto* scroll = dynamic_cast<Fl_Scroll*>(panel->child(i))) return scroll;
  }
  return nullptr;
}

// Matches rows by parsed id and skips rows that fail to parse. A failed load and an absent id both
// give nullopt, so callers that write stored_row(...)->field assume the row exists.
std::optional<ListRow> stored_row(Result<std::vector<SqlRow>> rows, std::uint64_t id) {
  if (!rows) return std::nullopt;
  for (const auto& sql : *rows) {
    auto row = parse_list_row(sql);
    if (row && row->id == id) return row;
  }
  return std::nullopt;
}

// Each test builds the main window afresh through GuiTest. receiver_ holds the outcome receiver
// that build_main_window returns.
class PanelListsTest : public GuiTest {
 protected:
  void open(bool with_store = true) {
    // Deleting the store's folder before the build makes the store fail to open, which the
    // error-frame test needs.
    if (!with_store) std::filesystem::remove_all(folder() / "db");
    receiver_ = build_main_window(std::nullopt);
    testing::pump_for(0.7);  // lays the lists out and passes their half-second height lines
  }
  Fl_Window* window() { return main_window_state().main_window; }
  // Switches to the Select Applications panel and pumps briefly so its list is laid out before the
  // test reads rows.
  void show_apps() {
    auto& s = main_window_state();
    show_panel(s.main_window, s.apps_panel, kAppsSuffix);
    testing::pump_for(0.1);
  }
  // Clicks in window coordinates at the widget's middle. For example, a widget at 140,50 that is
  // 500x80 is clicked at 390,90.
  void click_centre(Fl_Widget* widget) {
    testing::click(window(), widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
  }
  // The trash icon's picture is drawn in the middle of its wide frame.
  // The Confirm Removal panel lays its buttons out when it is first drawn.
  void push_trash(const RowWidgets& row) {
    // The pump lets the click's handler run and the Confirm Removal panel lay out before the
    // caller inspects it.
    click_centre(row.trash);
    testing::pump_for(0.1);
  }

  std::optional<OutcomeReceiver> receiver_;
};

// The settings list has exactly two rows. Toggling the first row twice must flip both the check
// box and stored row 1 each time.
TEST_F(PanelListsTest, ClickingASettingsRowTogglesItsOptionOnly) {
  open();
  Fl_Pack* list = list_of(settings_scroll());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->children(), 2);
  RowWidgets row = row_of(list, 0);
  EXPECT_STREQ(row.label->label(), "Quorbelin Auto Start-Up");
  const bool before = row.check->value() != 0;
  const auto apps_before = load_softwares_list();
  // A click anywhere in the inner group, not just on the box, flips the option and writes it to
  // the store.
  click_centre(row.inner);
  EXPECT_EQ(row.check->value() != 0, !before);
  EXPECT_EQ(stored_row(load_settings(), 1)->active, !before);
  click_centre(row.check);  // the drawn check box is part of the row
  EXPECT_EQ(row.check->value() != 0, before);
  EXPECT_EQ(stored_row(load_settings(), 1)->active, before);
  // The applications table keeps its row count, so a settings toggle touches only the settings
  // table.
  EXPECT_EQ(load_softwares_list()->size(), apps_before->size());
}

// The fifteen default applications are listed. Row 0 (id 1) starts active and so is in the working
// window list; unchecking removes it from that list, and checking adds it back.
TEST_F(PanelListsTest, ClickingAnApplicationRowSwitchesItInTheForegroundCheck) {
  open();
  show_apps();
  testing::screenshot("main-window-apps");
  Fl_Pack* list = list_of(main_window_state().apps_scroll);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->children(), 15);
  RowWidgets row = row_of(list, 0);
  ASSERT_TRUE(row.check->value());
  const auto stored = stored_row(load_softwares_list(), 1);
  ASSERT_TRUE(stored.has_value());
  // Refreshes the working window list from the store so the first membership check sees the stored
  // state.
  ASSERT_TRUE(update_working_window_list().ok());
  EXPECT_TRUE(working_window_list_contains(stored->name));
  click_centre(row.inner);
  EXPECT_FALSE(row.check->value());
  EXPECT_FALSE(stored_row(load_softwares_list(), 1)->active);
  EXPECT_FALSE(working_window_list_contains(stored->name));
  click_centre(row.inner);
  EXPECT_TRUE(working_window_list_contains(stored->name));
}

// A store that refuses the change (a read-only database): the box goes back to the stored
// value and an error dialog says so, in both lists.
TEST_F(PanelListsTest, ARefusedToggleIsTakenBackAndReported) {
  // Settings comes first because its panel is the one shown on opening. The applications pass then
  // switches panels.
  open();
  for (const char* table : {"settings", "softwares_list"}) {
    SCOPED_TRACE(table);
    const bool settings = std::string(table) == "settings";
    if (!settings) show_apps();
    auto db = open_database((folder() / "db/application.v2.4.db").string());
    ASSERT_TRUE(db.ok()) << db.error();
    // An aborting BEFORE UPDATE trigger makes every UPDATE on the table fail with SQLite's
    // constraint code 19 and the given message. The program sees this as a refused write.
    auto refusing = execute_sql(db->get(), std::string("CREATE TRIGGER refuse_") + table +
                                               " BEFORE UPDATE ON " + table +
                                               " BEGIN SELECT RAISE(ABORT, 'attempt to write a "
                                               "readonly database'); END");
    ASSERT_TRUE(refusing.ok()) << refusing.error();
    RowWidgets row =
        row_of(list_of(settings ? settings_scroll() : main_window_state().apps_scroll), 0);
    const bool before = row.check->value() != 0;
    auto load = settings ? load_settings : load_softwares_list;

    ::testing::internal::CaptureStdout();
    click_centre(row.inner);
    // The error line goes to stdout, so it is captured only between the click and here.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(row.check->value() != 0, before);
    EXPECT_EQ(stored_row(load(), 1)->active, before);
    EXPECT_NE(out.find("Error: Process sql error: code 19: attempt to write a readonly database"),
              std::string::npos)
        << out;
    // The error dialog is taken to be the first window listed. Hiding it keeps it from being found
    // in the next table's pass.
    Fl_Window* dialog = Fl::first_window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->label(), "Oops, Error!");
    dialog->hide();
  }
}

// Stdout is captured around open() because the height lines are printed while the lists lay out.
// 160 for 2 settings and 1200 for 15 applications both give 80 pixels per row.
TEST_F(PanelListsTest, FifteenApplicationsMakeAListOf1200AndItsHeightLine) {
  ::testing::internal::CaptureStdout();
  open();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Height 160\n"), std::string::npos) << out;   // the 2 settings
  EXPECT_NE(out.find("Height 1200\n"), std::string::npos) << out;  // the 15 applications
  auto* scroll = main_window_state().apps_scroll;
  // The scroll is 520 wide at x 140, and its list is 20 pixels narrower at 500.
  EXPECT_EQ(scroll->w(), 520);
  EXPECT_EQ(scroll->h(), 310);
  EXPECT_EQ(scroll->x(), 140);
  EXPECT_EQ(scroll->yposition(), 0);
  Fl_Pack* list = list_of(scroll);
  EXPECT_EQ(list->w(), 500);
}

// Gives the first row of the table the label, straight in the database file.
void set_first_label(const std::string& table, const std::string& label) {
  // Writes through SQL, bypassing the program. The rowid 1 row is the one the test later reads
  // back as id 1.
  auto path = database_path();
  ASSERT_TRUE(path.ok()) << path.error();
  auto db = open_database(path->string());
  ASSERT_TRUE(db.ok()) << db.error();
  auto updated =
      execute_sql(db->get(), "UPDATE " + table + " SET label = ? WHERE rowid = 1", {label});
  ASSERT_TRUE(updated.ok()) << updated.error();
}

// Nearly as long a label as a row of the store may hold (4 KiB): far wider than the row shows.
TEST_F(PanelListsTest, ALabelNearTheRowLimitIsDrawnShortenedAndStoredWhole) {
  ASSERT_TRUE(load_settings().ok());  // the default rows
  ASSERT_TRUE(load_softwares_list().ok());
  std::string huge;
  while (huge.size() < 4000) huge += "very long label ";
  set_first_label("settings", huge);
  set_first_label("softwares_list", huge);
  open();
  // Flushing makes the lists draw, and the labels are shortened when they are drawn.
  Fl::flush();  // drawn on the X server
  show_apps();
  Fl::flush();
  auto& state = main_window_state();
  for (Fl_Scroll* scroll : {settings_scroll(), state.apps_scroll}) {
    const Fl_Box* label = row_of(list_of(scroll), 0).label;
    const std::string shown = label->label();
    // The shown text keeps the stored text's start and ends with "…", which is 3 bytes in UTF-8,
    // hence substr of the last 3. Its width in the label font falls between 300 and 380 pixels.
    EXPECT_EQ(shown.rfind("very long label very", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    fl_font(label->labelfont(), label->labelsize());
    EXPECT_LE(fl_width(shown.c_str()), 380);
    EXPECT_GT(fl_width(shown.c_str()), 300);  // as much as the row can show
  }
  // Pushing the trash opens Confirm Removal. The question label there is shortened too, to at most
  // 640 pixels.
  push_trash(row_of(list_of(state.apps_scroll), 0));
  Fl::flush();
  const std::string asked = state.removal_label->label();
  EXPECT_EQ(asked.substr(asked.size() - 3), "\u2026");
  fl_font(state.removal_label->labelfont(), state.removal_label->labelsize());
  EXPECT_LE(fl_width(asked.c_str()), 640);

  // Only the drawn text is shortened. Both tables and the id lookup still return the full
  // 4000-byte label.
  EXPECT_EQ(stored_row(load_settings(), 1)->label, huge);
  EXPECT_EQ(stored_row(load_softwares_list(), 1)->label, huge);
  EXPECT_EQ(software_label_by_id("1")->value_or(""), huge);
}

TEST_F(PanelListsTest, RemovalAsksWithTheLabelAndOkDeletesAndReloads) {
  open();
  show_apps();
  Fl_Pack* list = list_of(main_window_state().apps_scroll);
  // Row index 2 of the list is the application stored with id 3.
  RowWidgets third = row_of(list, 2);
  const auto stored = stored_row(load_softwares_list(), 3);
  ASSERT_TRUE(stored.has_value());
  ::testing::internal::CaptureStdout();
  push_trash(third);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Pushing the trash already prints the pending id, before any confirmation.
  EXPECT_EQ(out, "Deleting app with id2: 3\n");
  auto& state = main_window_state();
  EXPECT_STREQ(window()->label(), "Quorbelin V2.3.2.0 Patent Pending | Confirm Removal");
  EXPECT_TRUE(state.confirm_removal_panel->visible());
  EXPECT_FALSE(state.apps_panel->visible());
  EXPECT_EQ(state.removal_label->label(), stored->label);
  testing::screenshot("main-window-confirm-removal");

  ::testing::internal::CaptureStdout();
  // The buttons group is the panel's last child: OK is its first child and Cancel its second.
  auto* buttons = static_cast<Fl_Group*>(
      state.confirm_removal_panel->child(state.confirm_removal_panel->children() - 1));
  click_centre(buttons->child(0));  // OK
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Successfully deleted\nApp Deleted 3\n");
  EXPECT_TRUE(state.apps_panel->visible());
  EXPECT_STREQ(window()->label(), "Quorbelin V2.3.2.0 Patent Pending | Apps");
  EXPECT_FALSE(stored_row(load_softwares_list(), 3).has_value());
  // After OK the list reloads from the store, with 15 - 1 = 14 rows.
  EXPECT_EQ(list_of(state.apps_scroll)->children(), 14);
}

// Cancel returns to the Apps panel with all 15 rows still stored.
TEST_F(PanelListsTest, CancelAndEnterLeaveTheListAsItWas) {
  open();
  show_apps();
  auto& state = main_window_state();
  push_trash(row_of(list_of(state.apps_scroll), 0));
  auto* buttons = static_cast<Fl_Group*>(
      state.confirm_removal_panel->child(state.confirm_removal_panel->children() - 1));
  click_centre(buttons->child(1));  // Cancel
  EXPECT_TRUE(state.apps_panel->visible());
  EXPECT_EQ(load_softwares_list()->size(), 15u);

  // Enter reaches Cancel first, as the last child offered the shortcut, unless the pointer
  // is over OK.
  push_trash(row_of(list_of(state.apps_scroll), 0));
  // Moves the pointer off OK before Enter is pressed.
  testing::point_at(window(), 10, 600);
  testing::press_key(window(), FL_Enter, "\r");
  EXPECT_TRUE(state.apps_panel->visible());
  EXPECT_EQ(load_softwares_list()->size(), 15u);
}

// Sets a pending id of 999, which matches no row, and calls on_remove_confirmed directly. The
// label reads "Label not found", the delete reports failure, and 15 rows remain.
TEST_F(PanelListsTest, AnUnknownIdShowsLabelNotFoundAndDeletesNothing) {
  open();
  auto& state = main_window_state();
  state.pending_removal_id = "999";
  ::testing::internal::CaptureStdout();
  show_confirm_removal(state.main_window, state.confirm_removal_panel);
  EXPECT_STREQ(state.removal_label->label(), "Label not found");
  on_remove_confirmed();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Deleting app with id2: 999\nCouldn't delete 999\n");
  EXPECT_EQ(load_softwares_list()->size(), 15u);
}

// Without trash.png the trash frame has no picture. The click leaves the pending id empty, as
// "id2: " followed by a newline shows, so confirming deletes nothing.
TEST_F(PanelListsTest, WithoutTheTrashPictureARemovalFindsNoLabelAndRemovesNothing) {
  remove_image("trash.png");
  open();
  show_apps();
  auto& state = main_window_state();
  RowWidgets row = row_of(list_of(state.apps_scroll), 0);
  EXPECT_EQ(row.trash->image(), nullptr);
  ::testing::internal::CaptureStdout();
  click_centre(row.trash);
  on_remove_confirmed();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Deleting app with id2: \n"), std::string::npos) << out;
  EXPECT_EQ(load_softwares_list()->size(), 15u);
}

// With the store folder gone, both scrolls show their error frames. 0xFF000000 is pure red in
// Fl_Color's 0xRRGGBB00 packing.
TEST_F(PanelListsTest, AStoreThatCannotBeOpenedShowsTheErrorFrames) {
  open(false);
  Fl_Box* settings_error = error_frame_of(settings_scroll());
  ASSERT_NE(settings_error, nullptr);
  EXPECT_STREQ(settings_error->label(), "Fail to load settings list!");
  EXPECT_EQ(settings_error->labelcolor(), 0xFF000000u);
  EXPECT_EQ(settings_error->labelsize(), 20);
  Fl_Box* apps_error = error_frame_of(main_window_state().apps_scroll);
  ASSERT_NE(apps_error, nullptr);
  EXPECT_STREQ(apps_error->label(), "Fail to load softwares list!");
  // The Settings background keeps its least height with a failed load.
  EXPECT_EQ(settings_scroll()->h(), 450 - 160);
  testing::screenshot("main-window-settings-store-failed");
}

}  // namespace
}  // namespace quorbelin
