// The font chooser: naming by file name, the bounded walk of the font
// folders on a temporary tree, the preview's font and texture released with
// their window, and the dialog driven through its lists.
#include "gui/dialogs/font_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/app/api.h"
#include "gui/app/api_lists.h"
#include "gui/app/loop.h"
#include "gui/controls/font_preview.h"
#include "tests/gui/dialogs/dialog_fixture.h"

namespace fs = std::filesystem;

namespace kbgui::testui {
namespace {

using ::testing::ElementsAre;

// Checks the font chooser in three layers: the functions that name, group and scan font files, the
// FontPreview control drawn by hand, and fontDialog run through the UI loop. The fixtures that
// need files build a folder of their own under the temporary directory, with the process id in its
// name, and remove it afterwards. The walk test and the dialog tests copy real files from the
// folder named here, so they need those fonts installed. The dialog tests also point HOME at their
// own tree, because fontDirs derives two of its folders from it.
const char* const dejavu = "/usr/share/fonts/truetype/dejavu/";

// The style is what follows the last hyphen: "Noto-Sans-Bold.otf" gives "Noto-Sans" and "Bold".
// Without a hyphen it is "Regular", and a hyphen in first place belongs to the family, as in
// "-Mono.ttc". The extension is matched whatever its case, and a bare ".ttf" has no family and is
// refused.
TEST(FontNaming, Table) {
  struct Case {
    std::string file;
    bool listed;
    std::string family, style;
  } cases[] = {
      {"DejaVuSans-BoldOblique.ttf", true, "DejaVuSans", "BoldOblique"},
      {"Noto-Sans-Bold.otf", true, "Noto-Sans", "Bold"},
      {"Arial.TTF", true, "Arial", "Regular"},
      {"-Mono.ttc", true, "-Mono", "Regular"},
      {"notes.woff", false, "", ""},
      {".ttf", false, "", ""},
      {"font.", false, "", ""},
      {"font", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FontFace f;
    EXPECT_EQ(fontFaceOf(c.file, "/p/" + c.file, f), c.listed);
    // For a refused name only the return value is checked, not what is left in f.
    if (!c.listed) continue;
    EXPECT_EQ(f.family, c.family);
    EXPECT_EQ(f.style, c.style);
    EXPECT_EQ(f.path, "/p/" + c.file);
  }
  // Both flags come from words found within the style, whatever their case, so "BoldOblique" sets
  // both. "Black" and "Heavy" count as bold too.
  struct Flags {
    std::string style;
    bool bold, italic;
  } flags[] = {{"BoldOblique", true, true}, {"Black", true, false},  {"Heavy", true, false},
               {"Oblique", false, true},    {"Light", false, false}, {"ITALIC", false, true}};
  for (const Flags& f : flags) {
    SCOPED_TRACE(f.style);
    EXPECT_EQ(styleIsBold(f.style), f.bold);
    EXPECT_EQ(styleIsItalic(f.style), f.italic);
  }
}

// The five faces give four families: the two spelled "arial" merge, while "Arial" stays a family
// of its own. The digits stand in the path field to tell the faces apart.
TEST(FontNaming, FamiliesSortIgnoringAsciiCaseAndKeepBoth) {
  std::vector<FontFace> fonts = {{"arial", "Bold", "1"},
                                 {"Zed", "Regular", "2"},
                                 {"Arial", "Regular", "3"},
                                 {"arial", "Regular", "4"},
                                 {"Bé", "Regular", "5"}};
  EXPECT_THAT(fontFamilies(fonts), ElementsAre("arial", "Arial", "Bé", "Zed"));
  // Matches the exact spelling, so the "Arial" face with path "3" is left out and the second
  // result is "4".
  auto faces = facesOf(fonts, "arial");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].style, "Bold");
  EXPECT_EQ(faces[1].path, "4");
}

// The folders are worked out from HOME at each call. Without HOME the prefix is empty, which gives
// "/.fonts".
TEST(FontDirs, FromHome) {
  const char* saved = std::getenv("HOME");
  // Copied before the environment changes, since the pointer from getenv may no longer be valid
  // after unsetenv or setenv.
  std::string keep = saved ? saved : "";
  unsetenv("HOME");
  EXPECT_THAT(fontDirs(), ElementsAre("/usr/share/fonts", "/usr/local/share/fonts", "/.fonts", "/.local/share/fonts"));
  setenv("HOME", "/home/x", 1);
  EXPECT_EQ(fontDirs()[3], "/home/x/.local/share/fonts");
  if (saved) setenv("HOME", keep.c_str(), 1);
}

// A fresh tree for each test, with folders "a", "a/sub" and "b". SetUp first removes what an
// earlier run with the same process id may have left.
class FontTree : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() / ("kbgui-fonts-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "a" / "sub");
    fs::create_directories(root / "b");
  }
  void TearDown() override {
    std::error_code ignored;
    // A folder without permissions cannot be listed, so its rights come back before remove_all.
    // Only one test makes "locked"; for the others the error is ignored.
    fs::permissions(root / "a" / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(root);
  }
  // One byte is enough for the scan, which lists a file by its name and not by its content.
  void touch(const fs::path& p) { std::ofstream(p).put('x'); }
};

TEST_F(FontTree, WalksWithoutLinksAndStopsAt5000) {
  fs::copy_file(std::string(dejavu) + "DejaVuSans.ttf", root / "a" / "DejaVuSans.ttf");
  fs::copy_file(std::string(dejavu) + "DejaVuSans-Bold.ttf", root / "a" / "sub" / "DejaVuSans-Bold.ttf");
  touch(root / "a" / "notes.woff");
  // Neither link may add a face: the first would list the same font again as "Lien", the second
  // would walk "sub" twice. The absent folder in the scan below adds nothing either.
  fs::create_symlink(root / "a" / "DejaVuSans.ttf", root / "a" / "Lien.ttf");
  fs::create_directory_symlink(root / "a" / "sub", root / "a" / "lien-dossier");
  auto faces = scanFonts({(root / "a").string(), (root / "absent").string()});
  ASSERT_EQ(faces.size(), 2u);
  // The folder's own files before its subfolders.
  EXPECT_EQ(faces[0], (FontFace{"DejaVuSans", "Regular", (root / "a" / "DejaVuSans.ttf").string()}));
  EXPECT_EQ(faces[1].path, (root / "a" / "sub" / "DejaVuSans-Bold.ttf").string());

  // With the two faces of "a" there are 5005 candidates before "a" comes round again. The limit
  // holds for the whole call: counted per folder, the result would be larger than maxFontFaces.
  for (int i = 0; i < 5003; ++i) touch(root / "b" / ("F" + std::to_string(i) + ".otf"));
  faces = scanFonts({(root / "a").string(), (root / "b").string(), (root / "a").string()});
  EXPECT_EQ(faces.size(), maxFontFaces);
}

TEST_F(FontTree, AFolderThatCannotBeReadEndsOnlyItsOwnWalk) {
  // Permission bits do not stop root, so the locked folder would be read and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(root / "a" / "locked");
  touch(root / "a" / "locked" / "X.ttf");
  // The rights are taken away last, because creating the file inside needs them.
  fs::permissions(root / "a" / "locked", fs::perms::none);
  touch(root / "b" / "B.ttf");
  auto faces = scanFonts({(root / "a").string(), (root / "b").string()});
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].family, "B");
}

// The preview opens its file itself (close-on-exec) before SDL_ttf reads
// it: the files named are real, their content only the fake sees.
class FontPreviewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir = fs::temp_directory_path() / ("kbgui-preview-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    UiTest::TearDown();
  }
  std::string file(const std::string& name) const {
    const fs::path p = dir / name;
    std::ofstream(p).put('x');
    return p.string();
  }
  fs::path dir;
};

// Plays the loop's part by hand: it realizes the window, sets the preview's rectangle and draws.
// Two drawings with the same key must open the font and render the text once.
TEST_F(FontPreviewTest, RendersOncePerKeyAndReleasesWithItsWindow) {
  Theme t = themeLinux(false);
  // With no theme fonts, the openings counted below are the preview's own.
  t.fonts.clear();
  auto w = newWindow("x", 400, 200, nullptr, t, LayoutKind::LayoutAbsolute);
  auto p = addChild(w, newFontPreview(file("A.ttf"), 20, true, "Portez ce vieux whisky"));
  {
    GuiLock lock;
    realize(*w);
    p->rect = {0, 0, 300, 90};
    sdl().clearLog();
    drawWindow(*w);
    drawWindow(*w);
  }
  EXPECT_EQ(sdl().count("TTF_OpenFont"), 1u);
  EXPECT_EQ(sdl().count("TTF_RenderText_Blended"), 1u);
  EXPECT_EQ(sdl().openFonts, 1);
  {
    GuiLock lock;
    p->size = 24;  // a new key: the old font and texture go first
    drawWindow(*w);
  }
  // The log counts openings since it was cleared, while openFonts counts the fonts open now: two
  // openings with one font left show that the old one was closed.
  EXPECT_EQ(sdl().count("TTF_OpenFont"), 2u);
  EXPECT_EQ(sdl().openFonts, 1);
  EXPECT_EQ(sdl().liveTextures() > 0, true);
  {
    GuiLock lock;
    // This only marks the window; realizeAndDestroyWindows does the work and is called once the
    // lock is released.
    w->closing = true;
  }
  realizeAndDestroyWindows();
  EXPECT_EQ(sdl().openFonts, 0);
  // The test's own pointer keeps the control alive after its window is gone, so its cleared
  // handles can still be read.
  GuiLock lock;
  EXPECT_EQ(p->texture, nullptr);
  EXPECT_EQ(p->font, nullptr);
}

// Of the three drawings, the first has no path and opens nothing, the second tries the refused
// file, and the third has the same key and does not try again. That makes one attempt in all.
TEST_F(FontPreviewTest, WithoutAPathOrAFontItShowsTheSampleAndTheHint) {
  Theme t = themeLinux(false);
  t.fonts.clear();
  auto w = newWindow("x", 400, 200, nullptr, t, LayoutKind::LayoutAbsolute);
  auto p = addChild(w, newFontPreview("", 14, false, "Abc"));
  {
    GuiLock lock;
    realize(*w);
    p->rect = {0, 0, 300, 90};
    drawWindow(*w);
    p->path = file("refusée.ttf");
    sdl().refusedFonts.insert(p->path);
    drawWindow(*w);
    drawWindow(*w);  // tries again only when the key changes
  }
  EXPECT_EQ(sdl().count("TTF_OpenFont"), 1u);
  EXPECT_EQ(sdl().openFonts, 0);
  GuiLock lock;
  w->closing = true;
}

// Runs the dialog over a home folder holding two families: KbTestSans with four styles and
// KbTestSerif with one.
class FontDialogTest : public DialogTest {
 protected:
  fs::path home;
  std::string savedHome;
  void SetUp() override {
    DialogTest::SetUp();
    if (const char* h = std::getenv("HOME")) savedHome = h;
    home = fs::temp_directory_path() / ("kbgui-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / ".fonts");
    for (const char* f :
         {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-BoldOblique.ttf", "DejaVuSans-Oblique.ttf"}) {
      // Swaps the ten letters of "DejaVuSans" for another ten, so "DejaVuSans-Bold.ttf" becomes
      // "KbTestSans-Bold.ttf". Under a name of their own the copies do not mix with the installed
      // family.
      std::string name = std::string(f).replace(0, 10, "KbTestSans");
      fs::copy_file(std::string(dejavu) + f, home / ".fonts" / name);
    }
    // The upright file can pass as italic because the style is read from the file name.
    fs::copy_file(std::string(dejavu) + "DejaVuSerif.ttf", home / ".fonts" / "KbTestSerif-Italic.ttf");
    setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    // Stops the loop first, so that its thread is gone before the environment changes and the
    // files are removed.
    DialogTest::TearDown();
    setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(home);
  }
  // Needs a window that belongs to a font dialog: the cast is unchecked, and at() throws for an id
  // that is not an open dialog.
  std::shared_ptr<FontDialogState> state(const std::shared_ptr<Window>& w) {
    GuiLock lock;
    return std::static_pointer_cast<FontDialogState>(openDialogs().at(w->id));
  }
  // Selects the item, then emits the Selection event itself, so that the dialog's handler runs as
  // it would after a user's choice.
  static void pick(std::int64_t list, std::int64_t index) {
    api::listSelectPlus(list, index);
    GuiLock lock;
    emit(control(list).get(),
         {.kind = EventKind::Selection, .index = static_cast<int>(index), .text = api::listItem(list, index)});
  }
};

TEST_F(FontDialogTest, FamilyStyleSizeAndTheChoice) {
  startLoop();
  FontChoice choice;
  choice.family = "KbTestSans";
  // Written in lower case on purpose: the dialog must still select "Oblique".
  choice.style = "oblique";
  auto answer = std::async(std::launch::async, [&] { return fontDialog(choice, "Police", "Portez ce vieux whisky"); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  auto st = state(w);
  auto selectedStyle = [&] { return api::listItem(st->styleList, api::listSelect(st->styleList, 1)); };
  ASSERT_TRUE(waitFor([&] { return selectedStyle() == "Oblique"; }));
  EXPECT_EQ(api::value(st->sizeSpin), "14");  // size 0 opens at 14
  EXPECT_EQ(api::listCount(st->styleList), 4);
  // Picking 24 puts it in the Spin and the preview.
  pick(st->sizeList, 10);
  ASSERT_TRUE(waitFor([&] { return api::value(st->sizeSpin) == "24"; }));
  // The preview must follow both lists, with the new size and the file of the selected style. It
  // belongs to the loop's thread, so it is read under the lock.
  ASSERT_TRUE(waitFor([&] {
    GuiLock lock;
    auto* p = dynamic_cast<FontPreview*>(control(st->preview).get());
    return p->size == 24 && p->path.find("KbTestSans-Oblique.ttf") != std::string::npos;
  }));
  // BoldOblique, then OK.
  std::int64_t boldOblique = api::listSeek(st->styleList, "BoldOblique", true);
  pick(st->styleList, boldOblique);
  api::setValue(st->underlineCheck, "1");
  ASSERT_TRUE(waitFor([&] { return selectedStyle() == "BoldOblique"; }));
  key(w, SDLK_RETURN);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(choice.family, "KbTestSans");
  EXPECT_EQ(choice.style, "BoldOblique");
  EXPECT_EQ(choice.path, (home / ".fonts" / "KbTestSans-BoldOblique.ttf").string());
  EXPECT_EQ(choice.size, 24);
  // The test sets neither bold nor italic in the choice; both follow from the style "BoldOblique".
  EXPECT_TRUE(choice.bold);
  EXPECT_TRUE(choice.italic);
  EXPECT_TRUE(choice.underline);
}

TEST_F(FontDialogTest, AnotherFamilyKeepsTheStyleItHasAndCancelChangesNothing) {
  startLoop();
  FontChoice choice;
  choice.family = "KbTestSerif";
  choice.style = "Italic";
  choice.size = 30;
  FontChoice before = choice;
  auto answer = std::async(std::launch::async, [&] { return fontDialog(choice, "P", "Abc"); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  auto st = state(w);
  auto selectedStyle = [&] { return api::listItem(st->styleList, api::listSelect(st->styleList, 1)); };
  ASSERT_TRUE(waitFor([&] { return selectedStyle() == "Italic"; }));
  // KbTestSans has no Italic: its first style in list order.
  pick(st->familyList, api::listSeek(st->familyList, "KbTestSans", true));
  ASSERT_TRUE(waitFor([&] { return selectedStyle() == "Bold"; }));
  key(w, SDLK_ESCAPE);
  // Cancelling gives 2, and the family picked in the dialog does not reach the caller's choice.
  EXPECT_EQ(answer.get(), 2);
  EXPECT_EQ(choice.family, before.family);
  EXPECT_EQ(choice.size, 30);
}

}  // namespace
}  // namespace kbgui::testui
