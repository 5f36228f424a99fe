// The view's font slots: with DejaVu (Debian's fonts-dejavu-core) through
// the real SDL3_ttf in a child process, and the fallback on the recording
// fake of SDL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/controls/markdown/markdown_fonts.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui::markdown {
namespace {

// Checks how the view's font slots are chosen, measured, drawn and cached. ensureFonts has to fill
// an MdFonts before measure, spaceW or drawText use it, and returns true when it changed the
// slots. The fallback test runs in this process on a fake SDL, while the DejaVu tests run in a
// child and send their failures back as text, which the parent expects to be empty.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sets (or unsets) KBGUI_PATH for the current scope.
class ScopedKbguiPath {
 public:
  // Copies the old value before changing it, because setenv may invalidate the pointer that getenv
  // returned. If the variable was unset, old_ stays empty and the destructor unsets it again.
  explicit ScopedKbguiPath(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("KBGUI_PATH")) old_ = old;
    set(value);
  }
  ~ScopedKbguiPath() { set(old_); }

 private:
  // No value and an empty string are different states here: the first removes the variable, the
  // second sets it to "". The test below needs both.
  static void set(const std::optional<std::string>& v) {
    if (v) {
      setenv("KBGUI_PATH", v->c_str(), 1);
    } else {
      unsetenv("KBGUI_PATH");
    }
  }
  std::optional<std::string> old_;
};

TEST(MarkdownFonts, MonoCandidateFollowsTheResourceFolder) {
  const std::string exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  {
    ScopedKbguiPath p(std::string("/tmp"));
    EXPECT_EQ(monoFonts()[0], "/tmp/ttf/DejaVuSansMono.ttf");
  }
  // Unset, empty and a missing folder all have to give the same result.
  for (const auto& notAFolder : {std::optional<std::string>(), std::optional<std::string>(""),
                                 std::optional<std::string>("/nonexistent/dossier")}) {
    ScopedKbguiPath p(notAFolder);
    // Never the working directory: the executable's own folder.
    EXPECT_EQ(monoFonts()[0], exeDir + "/ttf/DejaVuSansMono.ttf");
  }
  // Both scopes have ended, so this counts the candidates under the environment the test was
  // started with.
  EXPECT_EQ(monoFonts().size(), 14u);
}

TEST(MarkdownFonts, FallbackDrawsBoldTwice) {
  fake::FakeSdl fake;
  Drawing d(nullptr);
  MdFonts f;
  Theme t = themeLinux(false);
  t.fonts = {"/nonexistent/kbvarno-no-font.ttf"};
  EXPECT_TRUE(ensureFonts(f, d, t));
  // A path that does not exist is passed over without an attempt to open it.
  EXPECT_EQ(fake.count("TTF_OpenFont"), 0u);
  for (double h : f.fontHeights) EXPECT_EQ(h, d.textHeight());
  // Bold adds 1 px to the whole text, not to each character.
  EXPECT_EQ(measure(f, d, styleBold, "ab"), measure(f, d, styleRegular, "ab") + 1);
  EXPECT_EQ(measure(f, d, styleMono, "ab"), measure(f, d, styleRegular, "ab"));
  // Spaces follow the weight only: bold italic uses the bold width, italic the regular one.
  EXPECT_EQ(spaceW(f, d, styleBoldItalic), measure(f, d, styleBold, " "));
  EXPECT_EQ(spaceW(f, d, styleItalic), measure(f, d, styleRegular, " "));

  fake.clearLog();
  drawText(f, d, styleHeading2, "ab", rgb(0, 0, 0), 10, 20);
  // Headings are bold too, so one text gives two draw calls.
  EXPECT_EQ(fake.count("SDL_RenderDebugText"), 2u);
  fake.clearLog();
  drawText(f, d, styleItalic, "ab", rgb(0, 0, 0), 10, 20);
  drawText(f, d, styleRegular, "ab", rgb(0, 0, 0, 0), 10, 20);  // transparent: nothing
  drawText(f, d, styleRegular, "", rgb(0, 0, 0), 10, 20);
  // Only the italic text is drawn, and once, as it is not bold.
  EXPECT_EQ(fake.count("SDL_RenderDebugText"), 1u);
}

// Runs checks in a child with real SDL and DejaVu; gives the failures.
std::string withDejaVu(const std::function<void(MdFonts&, Drawing&, Theme&, std::string&)>& body) {
  return harness::inChild([&]() -> std::string {
    harness::Offscreen off;
    // A failure to open the offscreen renderer is returned like a failed check, so the parent test
    // fails with its message.
    if (std::string e = off.open(320, 200); !e.empty()) return e;
    Drawing d(off.renderer);
    Theme t = themeLinux(false);
    t.fonts = {"/nonexistent/premier.ttf", kDejaVu};
    // Declared after off and d, so it is destroyed before them; it holds textures made through
    // that renderer.
    MdFonts f;
    std::string failures;
    body(f, d, t, failures);
    return failures;
  });
}

// Needs a string named failures in scope. It records the line and the condition and goes on, so
// one run can list several failures.
#define CHECK_IN_CHILD(cond) \
  if (!(cond)) failures += std::string("line ") + std::to_string(__LINE__) + ": " #cond "\n"

TEST(MarkdownFonts, DejaVuSlots) {
  const std::string failures = withDejaVu([](MdFonts& f, Drawing& d, Theme& t, std::string& failures) {
    CHECK_IN_CHILD(ensureFonts(f, d, t));
    CHECK_IN_CHILD(!ensureFonts(f, d, t));  // same theme: nothing changes
    for (int s = 0; s < kStyleCount; ++s) CHECK_IN_CHILD(f.fonts[s] != nullptr);
    // A reference, so it shows the new heights after the second ensureFonts, while before, further
    // down, is a copy.
    const auto& h = f.fontHeights;
    CHECK_IN_CHILD(h[styleRegular] > 8);
    CHECK_IN_CHILD(h[styleBold] == h[styleRegular] && h[styleItalic] == h[styleRegular]);
    CHECK_IN_CHILD(h[styleHeading1] > h[styleHeading2] && h[styleHeading2] > h[styleRegular]);
    CHECK_IN_CHILD(h[styleHeading3] >= h[styleRegular] && h[styleHeading3] <= h[styleHeading2]);
    CHECK_IN_CHILD(h[styleMono] <= h[styleRegular]);
    // The mono slot is a monospaced font, found through monoFonts (there
    // is no ttf/ folder beside the test's linOS/).
    CHECK_IN_CHILD(measure(f, d, styleMono, "iiii") == measure(f, d, styleMono, "MMMM"));
    // The counterpart in a proportional font: without it the equal widths above could come from a
    // measure that ignores the letters.
    CHECK_IN_CHILD(measure(f, d, styleRegular, "iiii") < measure(f, d, styleRegular, "MMMM"));
    CHECK_IN_CHILD(measure(f, d, styleBold, "Texte") > measure(f, d, styleRegular, "Texte"));
    CHECK_IN_CHILD(measure(f, d, styleRegular, "") == 0);

    // A new font size reopens everything and empties every cache.
    drawText(f, d, styleRegular, "un", rgb(0, 0, 0), 0, 0);
    const double before = h[styleRegular];
    t.fontSize += 4;
    CHECK_IN_CHILD(ensureFonts(f, d, t));
    CHECK_IN_CHILD(f.textCaches[styleRegular].empty());
    CHECK_IN_CHILD(h[styleRegular] > before);
  });
  EXPECT_EQ(failures, "");
}

TEST(MarkdownFonts, TextCacheRules) {
  const std::string failures = withDejaVu([](MdFonts& f, Drawing& d, Theme& t, std::string& failures) {
    ensureFonts(f, d, t);
    const Color black = rgb(0, 0, 0);
    drawText(f, d, styleRegular, "invisible", rgb(0, 0, 0, 0), 0, 0);
    CHECK_IN_CHILD(f.textCaches[styleRegular].empty());
    drawText(f, d, styleBold, "gras", black, 0, 0);
    // The limit is tested before a new text is added: the 1501st still goes in, and the 1502nd
    // empties this style's cache first, leaving itself alone.
    for (int i = 0; i < 1501; ++i) drawText(f, d, styleRegular, "texte " + std::to_string(i), black, 0, 0);
    CHECK_IN_CHILD(f.textCaches[styleRegular].size() == 1501);
    // The colour is not part of the key, so a known text adds no entry and clears nothing, even in
    // a full cache.
    drawText(f, d, styleRegular, "texte 7", rgb(200, 0, 0), 0, 0);  // known text, other colour
    CHECK_IN_CHILD(f.textCaches[styleRegular].size() == 1501);
    drawText(f, d, styleRegular, "nouveau", black, 0, 0);
    CHECK_IN_CHILD(f.textCaches[styleRegular].size() == 1);
    CHECK_IN_CHILD(f.textCaches[styleRegular].count("nouveau") == 1);
    CHECK_IN_CHILD(f.textCaches[styleBold].size() == 1);  // other styles keep theirs
    // Indexing would add a missing entry, so this comes after the checks on size and count.
    const MdCachedText& e = f.textCaches[styleRegular]["nouveau"];
    CHECK_IN_CHILD(e.texture != nullptr && e.width == measure(f, d, styleRegular, "nouveau"));
    CHECK_IN_CHILD(e.height == f.fontHeights[styleRegular]);
  });
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace kbgui::markdown
