// The file dialog: filter parsing, globs, size and date texts, the folder
// listing in a temporary folder, and whole dialogs answered through the UI
// loop on the fake: Enter in save mode appends the filter's extension,
// folders are entered, refusals keep the dialog open.
#include "gui/dialogs/file_dialog.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "gui/app/api.h"
#include "gui/app/api_lists.h"
#include "gui/app/dispatcher.h"
#include "tests/gui/dialogs/dialog_fixture.h"

namespace kbgui::testui {
namespace {

// A temporary folder, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/kbgui-fd-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  void file(const std::string& name, std::size_t bytes = 0, std::int64_t mtime = 0) const {
    std::ofstream(path + "/" + name) << std::string(bytes, 'x');
    if (mtime) {
      const timespec times[2] = {{mtime, 0}, {mtime, 0}};
      ::utimensat(AT_FDCWD, (path + "/" + name).c_str(), times, 0);
    }
  }
  void folder(const std::string& name) const { ::mkdir((path + "/" + name).c_str(), 0755); }
};

TEST(FileDialogTexts, ParseFilters) {
  struct Case {
    std::string text;
    std::vector<FileFilter> filters;
  };
  auto eq = [](const std::vector<FileFilter>& a, const std::vector<FileFilter>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].label != b[i].label || a[i].patterns != b[i].patterns) return false;
    }
    return true;
  };
  const Case cases[] = {
      {"", {{"Tous les fichiers", {"*"}}}},
      {" \n\r\n", {{"Tous les fichiers", {"*"}}}},
      {" Images | *.png ; *.JPG ;; |ignored", {{"Images", {"*.png", "*.JPG"}}}},
      {"*.txt", {{"*.txt", {"*.txt"}}}},
      {"Dossiers|", {{"Dossiers", {}}}},
      {"A|*.a\r\nB|*.b\rC|*.c\n", {{"A", {"*.a"}}, {"B", {"*.b"}}, {"C", {"*.c"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(eq(parseFilters(c.text), c.filters));
  }
}

TEST(FileDialogTexts, GlobMatch) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"a.b.c.txt", "*", true},
      {"a.b.c.txt", "*.txt", true},
      {"NOTE.TXT", "*.txt", true},
      {"note.txt", "*.TXT", true},
      {"a.txt", "?.txt", true},
      {"\xC3\xA9.txt", "?.txt", false},
      {"\xC3\xA9.txt", "??.txt", true},
      {"ab", "a*b*", true},
      {"abc", "a*d", false},
      {"", "*", true},
      {"", "", true},
      {"x", "", false},
      {"a*b", "a*b", true},
      {"aaa", "a*a*a*a", false},
      {"mississippi", "m*iss*ppi", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(globMatch(c.name, c.pattern), c.match);
  }
}

TEST(FileDialogTexts, SizesAndDates) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0B"},           {1023, "1023B"},          {1024, "1KiB"},       {1536, "1.5KiB"},
      {4096, "4KiB"},      {1048575, "1023.999KiB"}, {1048576, "1MiB"},    {1049176, "1MiB"},
      {1572864, "1.5MiB"}, {1ull << 30, "1GiB"},     {~0ull, "15.999EiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileSizeText(c.bytes), c.text) << c.bytes;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(fileDateText(0), "1970-01-01 00:00");
  EXPECT_EQ(fileDateText(1700000000), "2023-11-14 22:13");
}

TEST(FileDialogTexts, NormalizePath) {
  EXPECT_EQ(normalizePath("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(normalizePath("/../.."), "/");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(normalizePath("x/.."), normalizePath(cwd));
}

TEST(FileDialogListing, FoldersFirstSortedFoldedHiddenNeverShown) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  TempDir dir;
  for (const char* f : {"abc-d", "abc", "abc1", "Zed", ".cache"}) dir.folder(f);
  dir.file("b.TXT", 1536, 1700000000);
  dir.file("A.txt", 0, 1700000000);
  dir.file("c.png");
  dir.file(".hidden.txt");
  ::symlink("abc", (dir.path + "/lien").c_str());
  ::symlink("missing", (dir.path + "/casse.txt").c_str());
  const auto rows = folderRows(dir.path, {"*.txt"});
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r[0]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"abc-d/", "abc/", "abc1/", "lien/", "Zed/", "A.txt", "b.TXT", "casse.txt"}));
  EXPECT_EQ(rows[6], (std::vector<std::string>{"b.TXT", "1.5KiB", "2023-11-14 22:13"}));
  EXPECT_EQ(rows[5][1], "0B");
  EXPECT_EQ(rows[0][1], "");
  EXPECT_EQ(rows[7], (std::vector<std::string>{"casse.txt", "", ""}));  // a dangling link
  // No patterns: folders only; an unreadable folder: nothing.
  EXPECT_EQ(folderRows(dir.path, {}).size(), 5u);
  EXPECT_TRUE(folderRows(dir.path + "/none", {"*"}).empty());
}

class FileDialogTest : public DialogTest {
 protected:
  // The dialog's state, once its window is up and laid out.
  std::shared_ptr<FileDialogState> state(const std::shared_ptr<Window>& w) {
    waitLaidOut(w);
    GuiLock lock;
    return std::static_pointer_cast<FileDialogState>(openDialogs().at(w->id));
  }
};

TEST_F(FileDialogTest, SaveWithEnterAppendsTheExtensionAndEntersFolders) {
  TempDir dir;
  dir.folder("sous");
  dir.file("old.txt");
  startLoop();
  auto answer = std::async(std::launch::async,
                           [&] { return saveFileDialog("Enregistrer", dir.path, "note", "Texte|*.txt", true); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  auto st = state(w);
  // The window may be drawn before the dialog's first listing fills it.
  waitFor([&] { return api::tableCount(st->fileTable) == 2; });
  EXPECT_EQ(api::tableCount(st->fileTable), 2);
  EXPECT_EQ(api::tableCell(st->fileTable, 1, 1), "sous/");
  EXPECT_EQ(api::value(st->pathField), dir.path);
  EXPECT_EQ(api::value(st->nameField), "note");

  // A sub-folder typed as the name is entered and the name cleared.
  api::setValue(st->nameField, "sous");
  key(w, SDLK_RETURN);
  // The handler writes the path, the listing and the name one after the
  // other: wait for the last of them before reading the others.
  ASSERT_TRUE(
      waitFor([&] { return api::value(st->pathField) == dir.path + "/sous" && api::value(st->nameField).empty(); }));
  EXPECT_EQ(api::value(st->nameField), "");
  EXPECT_TRUE(waitFor([&] { return api::tableCount(st->fileTable) == 0; }));
  click(byText(w, "⬅ Parent"));
  ASSERT_TRUE(waitFor([&] { return api::value(st->pathField) == dir.path; }));

  // The click left the focus on the button, which would take Return itself.
  api::setFocus(st->nameField);
  api::setValue(st->nameField, "note");
  key(w, SDLK_RETURN);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(answer.get(), dir.path + "/note.txt");
}

TEST_F(FileDialogTest, RefusalsKeepTheDialogOpenAndCancelGivesNothing) {
  TempDir dir;
  dir.file("there.txt");
  startLoop();
  auto answer = std::async(std::launch::async, [&] { return openFileDialog("Ouvrir", dir.path, "Tout|*"); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  auto st = state(w);
  api::setValue(st->nameField, " absent.txt ");
  key(w, SDLK_RETURN);
  // The warning box quotes the typed name, stripped.
  std::shared_ptr<Window> box;
  ASSERT_TRUE(waitFor([&] {
    GuiLock lock;
    for (const auto& x : windowList()) {
      if (x->modal && x->realized && !x->closing && x != w) box = x;
    }
    return box != nullptr;
  }));
  EXPECT_TRUE(byText(box, "\"absent.txt\" introuvable.") ||
              byText(box, "\"absent.txt\" introuvable.\nVérifiez le nom du fichier et réessayez."));
  key(box, SDLK_RETURN);
  ASSERT_TRUE(waitFor([&] {
    GuiLock lock;
    return box->destroyed;
  }));
  joinDirectHandlers();  // the handler that showed the warning has returned
  {
    GuiLock lock;
    EXPECT_FALSE(st->done) << "the dialog ended with its warning";
  }
  key(w, SDLK_ESCAPE);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(answer.get(), "");
}

}  // namespace
}  // namespace kbgui::testui
