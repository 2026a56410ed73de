// The end-to-end tests' target editor: one FLTK text editor in a window. It writes its text
// to the file named on its command line when it receives SIGUSR1 (atomically, through a
// temporary file, so that a reader never sees half a text) and when it is closed.
//   e2e_editor OUTPUT_FILE [TITLE]

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

volatile std::sig_atomic_t save_requested = 0;

void on_save_signal(int) {
  save_requested = 1;
}

struct Editor {
  std::string output;
  Fl_Text_Buffer buffer;
};

void save(Editor& editor) {
  std::unique_ptr<char, decltype(&std::free)> text(editor.buffer.text(), &std::free);
  const std::string temporary = editor.output + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.get();
  }
  std::filesystem::rename(temporary, editor.output);
}

// Signals cannot touch FLTK; a short timer on the GUI thread looks at the flag.
void watch_for_save(void* data) {
  if (save_requested) {
    save_requested = 0;
    save(*static_cast<Editor*>(data));
  }
  Fl::repeat_timeout(0.02, watch_for_save, data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE [TITLE]\n", argv[0]);
    return 2;
  }
  Editor editor{argv[1], {}};
  std::signal(SIGUSR1, on_save_signal);
  Fl_Double_Window window(640, 400, argc > 2 ? argv[2] : "e2e editor");
  Fl_Text_Editor text(0, 0, 640, 400);
  text.buffer(&editor.buffer);
  window.resizable(&text);
  window.end();
  window.show();
  text.take_focus();
  Fl::add_timeout(0.02, watch_for_save, &editor);
  int status = Fl::run();
  save(editor);
  return status;
}
