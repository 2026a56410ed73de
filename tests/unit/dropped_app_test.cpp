/*
 * Checks how a dropped item is turned into a program. parse_shell_link reads the path out of
 * shell-link bytes, and desktop_entry_program finds a launcher's Exec program on a given search
 * path. resolve_dropped_app accepts a plain path or a file URI, opens links and launchers, follows
 * symbolic links and answers with a name and a label. make_link builds links in memory from a
 * LinkSpec, using put for the little-endian fields. The fixture makes one directory per process,
 * fills it with files, folders and pipes, and removes it after each test.
 */
#include "platform/dropped_app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorbelin::platform {
namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low `bytes` bytes of value, least significant first, at offset at. It grows the
// buffer first, so passing out.size() as at appends. For example, put(v, 20, 0x3) stores 03 00 00
// 00 in bytes 20 to 23.
void put(Bytes& out, std::size_t at, std::uint32_t value, int bytes = 4) {
  if (out.size() < at + bytes) out.resize(at + bytes);
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A shell link as the published format lays it out: header, optional item-id list, LinkInfo
// with an 8-bit local base path and, with a 0x24 header, a UTF-16 one too.
struct LinkSpec {
  // Sets bit 0x1 of the link flags and adds a six-byte item-id list after the header, which a
  // parser must step over.
  bool id_list = false;
  bool link_info = true;
  // Becomes LinkInfo flag 1; when it is clear, the link has no local base path.
  bool local_path = true;
  std::string narrow = "C:\\Windows\\notepad.exe";
  // When non-empty, the LinkInfo header grows from 0x1C to 0x24 bytes and this path follows the
  // 8-bit one as NUL-terminated UTF-16.
  std::u16string wide;
};

Bytes make_link(const LinkSpec& spec) {
  Bytes link(0x4C, 0);
  // The header size 0x4C comes first, then the 16-byte class identifier at offset 4 and the flags
  // at offset 20.
  put(link, 0, 0x4C);
  const unsigned char clsid[] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  std::copy(std::begin(clsid), std::end(clsid), link.begin() + 4);
  put(link, 20, (spec.id_list ? 0x1 : 0) | (spec.link_info ? 0x2 : 0));
  if (spec.id_list) {
    // The item-id list is a 2-byte size, here 6, followed by that many bytes.
    put(link, link.size(), 6, 2);
    link.insert(link.end(), {1, 2, 3, 4, 0, 0});
  }
  if (!spec.link_info) return link;
  const std::uint32_t header = spec.wide.empty() ? 0x1C : 0x24;
  Bytes info(header, 0);
  put(info, 4, header);
  put(info, 8, spec.local_path ? 1 : 0);
  // The 8-bit path starts right after the LinkInfo header, so its offset equals the header size.
  put(info, 16, static_cast<std::uint32_t>(info.size()));
  info.insert(info.end(), spec.narrow.begin(), spec.narrow.end());
  info.push_back(0);
  if (!spec.wide.empty()) {
    // The UTF-16 path starts right after the 8-bit path's NUL, and its offset goes in the field at
    // 28, which only the 0x24 header has.
    put(info, 28, static_cast<std::uint32_t>(info.size()));
    for (char16_t unit : spec.wide) put(info, info.size(), unit, 2);
    put(info, info.size(), 0, 2);
  }
  // The total size is only known now. For the default spec it is 0x1C plus 22 path bytes plus the
  // NUL, which gives 51 and a 127-byte link.
  put(info, 0, static_cast<std::uint32_t>(info.size()));
  link.insert(link.end(), info.begin(), info.end());
  return link;
}

TEST(ShellLink, GivesTheLocalBasePath) {
  EXPECT_EQ(*parse_shell_link(make_link({})), "C:\\Windows\\notepad.exe");
  LinkSpec with_ids;
  with_ids.id_list = true;
  EXPECT_EQ(*parse_shell_link(make_link(with_ids)), "C:\\Windows\\notepad.exe");
  LinkSpec wide;
  wide.narrow = "C:\\PROGRA~1\\x.exe";
  wide.wide = u"/opt/\u00e9diteur";
  // With both paths present, the UTF-16 one wins and comes back as UTF-8. The expected literal is
  // split because a hex escape would otherwise swallow the following "d".
  EXPECT_EQ(*parse_shell_link(make_link(wide)),
            "/opt/\xc3\xa9"
            "diteur");
}

TEST(ShellLink, RejectsWhatIsNoUsableLink) {
  LinkSpec no_info;
  no_info.link_info = false;
  LinkSpec network;
  network.local_path = false;
  Bytes truncated = make_link({});
  // Dropping five bytes cuts into the path and its NUL, so LinkInfo claims more bytes than remain.
  truncated.resize(truncated.size() - 5);
  Bytes wrong_class = make_link({});
  // Byte 5 lies inside the class identifier that starts at offset 4.
  wrong_class[5] ^= 0xFF;
  LinkSpec broken_wide;
  // A high surrogate followed by x rather than by a low surrogate cannot be decoded.
  broken_wide.wide = std::u16string(1, char16_t(0xD800)) + u"x";
  int index = 0;
  for (const Bytes& data :
       {make_link(no_info), make_link(network), truncated, wrong_class, Bytes{}, Bytes(10, 0)}) {
    // The index is streamed so a failure names its case; the last two cases are empty data and
    // data shorter than the header.
    EXPECT_FALSE(parse_shell_link(data).ok()) << "case " << index++;
  }
  // A damaged UTF-16 path leaves the 8-bit one, which every link with LinkInfo has.
  EXPECT_EQ(*parse_shell_link(make_link(broken_wide)), "C:\\Windows\\notepad.exe");
}

class DroppedAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries running at the same time out of each other's directory;
    // bin serves as a search-path entry.
    dir_ = std::filesystem::temp_directory_path() / ("quorbelin-drop-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "bin");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& text, bool executable) {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, before the mode is set. The
    // executable flag chooses between 0755 and 0644.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path.string();
  }
  std::string folder(const std::string& name) {
    std::filesystem::create_directory(dir_ / name);
    return (dir_ / name).string();
  }
  // Makes a FIFO; opening one for reading blocks until a writer appears, and no test supplies one.
  std::string pipe(const std::string& name) {
    ::mkfifo((dir_ / name).c_str(), 0600);
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
};

TEST_F(DroppedAppTest, LaunchersGiveTheirProgramOnThePath) {
  file("bin/xterm", "", true);
  // The first search entry does not exist, so the lookup has to pass over it and find xterm in
  // bin.
  const std::string path = dir_.string() + "/nothing:" + (dir_ / "bin").string();
  EXPECT_EQ(desktop_entry_program("[Desktop Entry]\nName=T\nExec=xterm -e top\n", path),
            (dir_ / "bin" / "xterm").string());
  // CRLF endings, blanks around the equals sign, quotes around a program name with a space and a
  // trailing field code are all accepted. An absolute program is expected back as written.
  EXPECT_EQ(desktop_entry_program("[Desktop Entry]\r\nExec = \"/usr/bin/my app\" %U\r\n", path),
            "/usr/bin/my app");
  // Only the main group counts, and a program that is not found gives nothing.
  EXPECT_FALSE(desktop_entry_program("[Desktop Action new]\nExec=xterm\n", path));
  EXPECT_FALSE(desktop_entry_program("[Desktop Entry]\nExec=missing\n", path));
  // The key must be exactly Exec; a longer key that starts with it does not count.
  EXPECT_FALSE(desktop_entry_program("[Desktop Entry]\nExecutable=xterm\n", path));
  EXPECT_FALSE(desktop_entry_program("[Desktop Entry]\nExec=\n", path));
}

TEST_F(DroppedAppTest, ResolvesExecutablesLinksAndLaunchers) {
  const std::string tool = file("notepad.exe", "#!/bin/sh\n", true);
  const std::string editor = file("bin/gedit", "", true);
  const std::string document = file("notes.txt", "", false);
  LinkSpec to_editor;
  to_editor.narrow = editor;
  const Bytes link = make_link(to_editor);
  const std::string lnk = file("Editor.lnk", std::string(link.begin(), link.end()), false);
  const std::string launcher =
      file("gedit.desktop", "[Desktop Entry]\nExec=" + editor + " %F\n", false);

  // app holds the expected name and label, or nothing when the drop must be refused.
  struct Case {
    std::string drop;
    std::optional<std::pair<std::string, std::string>> app;
  };
  // Accepted drops are a path, a file URI with a trailing CRLF, a localhost URI with an escaped
  // dot, a shell link and a launcher. Refused ones include a non-executable file, a directory, two
  // paths, junk link data, a missing file, empty text and invalid UTF-8.
  const Case cases[] = {
      {tool, {{"notepad.exe", "notepad"}}},
      {"file://" + tool + "\r\n", {{"notepad.exe", "notepad"}}},
      {"file://localhost" + dir_.string() + "/notepad%2Eexe", {{"notepad.exe", "notepad"}}},
      {lnk, {{"gedit", "gedit"}}},
      {launcher, {{"gedit", "gedit"}}},
      {document, std::nullopt},
      {dir_.string(), std::nullopt},
      {tool + "\n" + tool, std::nullopt},
      {file("broken.lnk", "junk", false), std::nullopt},
      {dir_.string() + "/missing", std::nullopt},
      {"", std::nullopt},
      {dir_.string() + "/bad\xff", std::nullopt},
      // Launchers that cannot be read as files: no answer, not a crash or a wait.
      {folder("Folder.desktop"), std::nullopt},
      {folder("Folder.lnk"), std::nullopt},
      {pipe("Pipe.desktop"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto app = resolve_dropped_app(c.drop);
    // ASSERT ends the test at the first case whose presence differs, so the member checks below
    // run only when both sides hold a value.
    ASSERT_EQ(app.has_value(), c.app.has_value()) << c.drop;
    if (app) {
      EXPECT_EQ(app->name, c.app->first);
      EXPECT_EQ(app->label, c.app->second);
    }
  }
}

// A program reached through symbolic links is stored under the name of the file they lead to,
// the name its running process has, however the drop reached the link.
TEST_F(DroppedAppTest, SymbolicLinksAreFollowedToTheRealExecutable) {
  const std::string xterm = file("bin/xterm", "", true);
  std::filesystem::create_directories(dir_ / "alternatives");
  // A relative target is resolved against the link's own directory, alternatives, so it leads back
  // to bin/xterm.
  std::filesystem::create_symlink("../bin/xterm", dir_ / "alternatives" / "x-terminal-emulator");
  const auto emulator = dir_ / "bin" / "x-terminal-emulator";
  // This makes two hops: bin/x-terminal-emulator to alternatives/x-terminal-emulator, then on to
  // bin/xterm.
  std::filesystem::create_symlink(dir_ / "alternatives" / "x-terminal-emulator", emulator);
  LinkSpec to_emulator;
  to_emulator.narrow = emulator.string();
  const Bytes link = make_link(to_emulator);
  const std::string lnk = file("Terminal.lnk", std::string(link.begin(), link.end()), false);
  const std::string launcher =
      file("terminal.desktop", "[Desktop Entry]\nExec=" + emulator.string() + "\n", false);
  const std::string document = file("notes.txt", "", false);
  // A link to a file without the executable bit, and the next one pointing at nothing, must both
  // be refused.
  std::filesystem::create_symlink(document, dir_ / "bin" / "notes");
  std::filesystem::create_symlink(dir_ / "missing", dir_ / "bin" / "dangling");

  for (const std::string& drop : {emulator.string(), lnk, launcher}) {
    auto app = resolve_dropped_app(drop);
    ASSERT_TRUE(app) << drop;
    EXPECT_EQ(app->name, "xterm") << drop;
    EXPECT_EQ(app->label, "xterm") << drop;
  }
  EXPECT_FALSE(resolve_dropped_app((dir_ / "bin" / "notes").string()));
  EXPECT_FALSE(resolve_dropped_app((dir_ / "bin" / "dangling").string()));
}

}  // namespace
}  // namespace quorbelin::platform
