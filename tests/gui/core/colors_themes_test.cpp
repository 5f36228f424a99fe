/*
 * Checks the reading of colour texts, the arithmetic on colours, the font list of the themes and
 * their built-in values. Expected colours are mostly built with rgb through a short helper, and
 * rgb's own clamping is tested apart. The font cases change KBGUI_PATH through a guard object that
 * puts the old value back, and each theme is built while its guard is alive because the list
 * depends on the variable at that moment.
 */
#include "gui/core/colors_themes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>

#include <filesystem>
#include <optional>

#include "base/paths.h"
#include "tests/gui/harness/printers.h"

namespace kbgui {
namespace {

Color C(int r, int g, int b, int a = 255) { return rgb(r, g, b, a); }

TEST(Hex, ReadsColourTexts) {
  // What hex gives for a text it cannot read, so a failed parse looks the same as a real
  // "#FF00FF".
  const Color magenta = C(255, 0, 255);
  struct Case {
    const char* text;
    Color want;
  };
  // Six digits mean opaque; eight add the alpha, as in 22 hex = 34. White space around the text is
  // dropped, while fewer than six digits or a bad digit in any of the pairs used fails the whole
  // text.
  const Case cases[] = {
      {"#3584E4", C(53, 132, 228)},
      {"3584e4", C(53, 132, 228)},
      {" \t#3584E4\n\r", C(53, 132, 228)},
      {"#00000022", C(0, 0, 0, 34)},
      {"#3584E4A", C(53, 132, 228)},          // a seventh digit alone is ignored
      {"#3584E480FF", C(53, 132, 228, 128)},  // past the eighth ignored
      {"", magenta},
      {"#", magenta},
      {"#12345", magenta},
      {"#12G456", magenta},
      {"#123456GG", magenta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hex(c.text), c.want);
  }
}

TEST(Hex, PairReaderSkipsPrefixesAndUnderscores) {
  // Each pair goes through a number reader that skips one "0x" or "#" and
  // every underscore: "0x" alone has no digit.
  EXPECT_EQ(hex("0x1234"), C(255, 0, 255));
  // The pairs are "_1", "_2" and "_3", each worth its single digit. In the next text the first
  // pair is "__", which has no digit, so the whole colour fails.
  EXPECT_EQ(hex("#_1_2_3"), C(1, 2, 3));
  EXPECT_EQ(hex("#__1234"), C(255, 0, 255));
}

TEST(Colors, RgbMixAndAlpha) {
  EXPECT_EQ(rgb(300, -5, 128, 255), C(255, 0, 128));
  // Halfway is 127.5, and the fraction is cut off, not rounded up.
  EXPECT_EQ(mix(C(0, 0, 0), C(255, 255, 255), 0.5), C(127, 127, 127));
  // The factor is not limited to 0..1; the channels are clamped afterwards. Red is 100 + 2 * 100 =
  // 300, held at 255, and alpha is 255 - 2 * 255, held at 0.
  EXPECT_EQ(mix(C(100, 200, 0, 255), C(200, 100, 50, 0), 2.0), C(255, 0, 100, 0));
  EXPECT_EQ(mix(C(10, 20, 30, 40), C(20, 40, 60, 80), -1.0), C(0, 0, 0, 0));
  EXPECT_EQ(mix(C(10, 20, 30), C(20, 40, 60), 0), C(10, 20, 30));
  Color nanMix = mix(C(10, 20, 30), C(20, 40, 60), std::nan(""));  // no crash, defined
  EXPECT_EQ(nanMix, C(0, 0, 0, 0));
  EXPECT_EQ(withAlpha(C(1, 2, 3), 140), C(1, 2, 3, 140));
  EXPECT_EQ(withAlpha(C(1, 2, 3), 999), C(1, 2, 3, 255));
  // Red sits in the lowest byte and alpha in the highest.
  EXPECT_EQ(C(1, 2, 3, 4).packed(), 0x04030201u);
  EXPECT_EQ(Color::fromPacked(0x04030201u), C(1, 2, 3, 4));
}

// Sets KBGUI_PATH for one scope and restores it at the end, even when an ASSERT leaves the test
// early. An old_ without a value means the variable was not set before.
class KbguiPathEnv {
 public:
  explicit KbguiPathEnv(const std::optional<std::string>& v) {
    // The text is copied at once, since the pointer from getenv may no longer be valid after
    // setenv.
    if (const char* old = getenv("KBGUI_PATH")) old_ = old;
    set(v);
  }
  ~KbguiPathEnv() { set(old_); }
  // No value removes the variable, whereas an empty string leaves it set but empty; the font test
  // needs both states.
  static void set(const std::optional<std::string>& v) {
    if (v) {
      setenv("KBGUI_PATH", v->c_str(), 1);
    } else {
      unsetenv("KBGUI_PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(Themes, FontListFollowsKbguiPath) {
  const std::string tmp = std::filesystem::temp_directory_path().string();
  struct Case {
    std::optional<std::string> env;
    std::string first;
  };
  // Without a folder in KBGUI_PATH, the executable's folder: never the
  // working folder.
  const std::string own = varno::executableDir().value() + "/ttf/GoNotoEuropeAmericas.ttf";
  const Case cases[] = {
      {std::nullopt, own}, {"", own}, {"/pas/de/tel/dossier", own}, {tmp, tmp + "/ttf/GoNotoEuropeAmericas.ttf"}};
  for (const Case& c : cases) {
    KbguiPathEnv env(c.env);
    const auto fonts = themeLinux(false).fonts;
    ASSERT_EQ(fonts.size(), 9u);
    EXPECT_EQ(fonts[0], c.first);
    EXPECT_EQ(fonts[7], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // The font list depends neither on the platform theme nor on dark mode.
    EXPECT_EQ(themeMacOS(true).fonts, fonts);
  }
}

TEST(Themes, BuiltInValues) {
  const Theme ll = themeLinux(false), ld = themeLinux(true);
  const Theme ml = themeMacOS(false), md = themeMacOS(true);
  EXPECT_EQ(ll.name, "Linux (Adwaita)");
  EXPECT_EQ(ld.name, "Linux (Adwaita) sombre");
  EXPECT_EQ(ml.name, "macOS");
  EXPECT_EQ(md.name, "macOS sombre");
  EXPECT_TRUE(ld.dark && md.dark && !ll.dark && !ml.dark);
  EXPECT_EQ(ll.platform, Platform::Linux);
  EXPECT_EQ(ml.platform, Platform::MacOS);
  EXPECT_EQ(ll.window, hex("#FAFAFA"));
  EXPECT_EQ(ld.text, hex("#FFFFFF"));
  EXPECT_EQ(ml.selection, hex("#0064E1"));
  EXPECT_EQ(md.focus, C(10, 132, 255, 128));
  EXPECT_EQ(ll.shadow, C(0, 0, 0, 0x22));
  EXPECT_EQ(ll.controlHeight, 34);
  EXPECT_EQ(ml.controlHeight, 28);
  EXPECT_EQ(ll.rowHeight, 30);
  EXPECT_EQ(ml.checkSize, 16);
  EXPECT_EQ(ll.margin, 12);
  EXPECT_EQ(ml.margin, 14);
  EXPECT_EQ(ll.fontSize, 14);
  EXPECT_EQ(ml.fontSize, 13);
  EXPECT_EQ(ml.focusStyle, FocusStyle::Ring);
  EXPECT_EQ(ml.buttonStyle, ButtonStyle::Bordered);
  EXPECT_EQ(ml.fieldRadius, 5);
  ASSERT_EQ(ll.palette.size(), 10u);
  EXPECT_EQ(ll.palette[0], hex("#3584E4"));
  EXPECT_EQ(ll.palette[9], hex("#4F6BED"));
  EXPECT_EQ(md.palette[0], hex("#0A84FF"));
  EXPECT_EQ(ml.palette[0], hex("#007AFF"));
  // Compared with the Linux theme, so these checks hold only where themeNative picks that one.
  const Theme native = themeNative(true);
  EXPECT_EQ(native.name, ld.name);
  EXPECT_EQ(native.window, ld.window);
  EXPECT_TRUE(native.dark);
}

}  // namespace
}  // namespace kbgui
