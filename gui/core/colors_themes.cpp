/*
 * Turns colour texts into bytes, blends colours, and assembles complete Theme values from constant
 * tables. Each look is a ThemeRow of names and metrics that refers to a light and a dark Colors
 * table. themeFrom picks one table by the dark flag, parses its texts through hex, copies the
 * metrics, then adds the font list and a palette built on the parsed accent. Every call builds a
 * fresh Theme, so a caller may alter its result without touching another's.
 */
#include "gui/core/colors_themes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/dynlib.h"
#include "gui/core/numeric.h"

namespace kbgui {

namespace {

// The clamp comes before the narrowing: a bare cast would wrap, turning 300 into 44.
std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// One hexadecimal pair. The reader takes the digits 0-9, a-f, A-F, skips
// one leading "0x"/"0X" or "#" and every underscore; a pair without a digit
// or with any other character is not a number.
std::optional<int> readHexPair(std::string_view pair) {
  // The prefix is looked for in each pair, not in the whole text. "0x" as a pair leaves no digit,
  // so "0x3584E4" is refused at its first pair, while "#A" as a pair reads as 10.
  if (pair.size() >= 2 && pair[0] == '0' && (pair[1] == 'x' || pair[1] == 'X')) {
    pair.remove_prefix(2);
  } else if (!pair.empty() && pair[0] == '#') {
    pair.remove_prefix(1);
  }
  int value = 0;
  bool digit = false;
  for (char ch : pair) {
    int d;
    if (ch >= '0' && ch <= '9') {
      d = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      d = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      d = ch - 'A' + 10;
    } else if (ch == '_') {
      // An underscore adds no digit: "_7" reads as 7, but "__" ends without a digit and is
      // refused.
      continue;
    } else {
      return std::nullopt;
    }
    // hex passes two characters at a time, so the value tops out at 255: "E4" gives 14 * 16 + 4 =
    // 228.
    value = value * 16 + d;
    digit = true;
  }
  if (!digit) return std::nullopt;
  return value;
}

const Color kErrorColor{255, 0, 255, 255};

// Colour texts in the form hex reads, one for each colour slot of Theme. The tables below fill it
// by position and every field has the same type, so a field moved here without moving the values
// shifts colours with no compile error.
struct Colors {
  const char* window;
  const char* face;
  const char* hover;
  const char* pressed;
  const char* field;
  const char* border;
  const char* text;
  const char* secondary;
  const char* disabled;
  const char* accent;
  const char* accentHover;
  const char* onAccent;
  const char* selection;
  const char* selectionText;
  const char* header;
  const char* shadow;
  const char* focus;
  const char* outline;
};

// A slot added to Theme and Colors must be copied here too; otherwise it keeps Color's default,
// whose alpha of 0 makes drawing skip it.
void fillColors(Theme& t, const Colors& c) {
  t.window = hex(c.window);
  t.face = hex(c.face);
  t.hover = hex(c.hover);
  t.pressed = hex(c.pressed);
  t.field = hex(c.field);
  t.border = hex(c.border);
  t.text = hex(c.text);
  t.secondary = hex(c.secondary);
  t.disabled = hex(c.disabled);
  t.accent = hex(c.accent);
  t.accentHover = hex(c.accentHover);
  t.onAccent = hex(c.onAccent);
  t.selection = hex(c.selection);
  t.selectionText = hex(c.selectionText);
  t.header = hex(c.header);
  t.shadow = hex(c.shadow);
  t.focus = hex(c.focus);
  t.outline = hex(c.outline);
}

// Texts with eight digits carry their own alpha: the shadow's 22 is 34 of 255 and the focus ring's
// 80 is 128.
const Colors kLinuxLight{"#FAFAFA", "#EBEBEB", "#E0E0E0", "#D4D4D4",   "#FFFFFF",   "#D6D6D6",
                         "#2E2E2E", "#6E6E6E", "#AAAAAA", "#3584E4",   "#4A92E8",   "#FFFFFF",
                         "#DAE7F9", "#1E1E1E", "#F2F2F2", "#00000022", "#3584E480", "#808080"};
const Colors kLinuxDark{"#242424", "#3A3A3A", "#454545", "#505050",   "#3A3A3A",   "#484848",
                        "#FFFFFF", "#BDBDBD", "#7C7C7C", "#3584E4",   "#4A92E8",   "#FFFFFF",
                        "#2A4C73", "#FFFFFF", "#303030", "#00000060", "#3584E480", "#8C8C8C"};
const Colors kMacLight{"#ECECEC", "#FFFFFF", "#F7F7F7", "#E3E3E3",   "#FFFFFF",   "#C9C9C9",
                       "#262626", "#7A7A7A", "#B0B0B0", "#007AFF",   "#2B8CFF",   "#FFFFFF",
                       "#0064E1", "#FFFFFF", "#F5F5F5", "#00000026", "#007AFF80", "#808080"};
const Colors kMacDark{"#2B2B2B", "#5C5C5C", "#666666", "#4A4A4A",   "#1E1E1E",   "#3E3E3E",
                      "#F2F2F2", "#A8A8A8", "#6E6E6E", "#0A84FF",   "#339AFF",   "#FFFFFF",
                      "#0A84FF", "#FFFFFF", "#323232", "#00000066", "#0A84FF80", "#9A9A9A"};

}  // namespace

Color rgb(int r, int g, int b, int a) { return {clampByte(r), clampByte(g), clampByte(b), clampByte(a)}; }

Color mix(Color a, Color b, double t) {
  auto channel = [t](std::uint8_t x, std::uint8_t y) {
    double v = x + (double(y) - double(x)) * t;
    // From 0 to 255 with t 0.5, v is 127.5 and gives 127. From 100 to 200 with t 2, v is 300,
    // which rgb clamps to 255.
    return saturatingInt(v);  // truncates toward zero; NaN t gives 0
  };
  return rgb(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

Color withAlpha(Color c, int alpha) {
  c.a = clampByte(alpha);
  return c;
}

Color hex(const std::string& s) {
  const char* blanks = " \t\n\v\f\r";
  std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return kErrorColor;
  std::size_t last = s.find_last_not_of(blanks);
  std::string_view v(s.data() + first, last - first + 1);
  if (!v.empty() && v[0] == '#') v.remove_prefix(1);
  if (v.size() < 6) return kErrorColor;
  auto r = readHexPair(v.substr(0, 2));
  auto g = readHexPair(v.substr(2, 2));
  auto b = readHexPair(v.substr(4, 2));
  // Opaque unless two more digits follow. A seventh character alone is ignored, as is whatever
  // comes after the eighth: "#3584E480" gives 53, 132, 228, 128, and "#3584E4" the same colour
  // with alpha 255.
  std::optional<int> a = 255;
  if (v.size() >= 8) a = readHexPair(v.substr(6, 2));
  // One unreadable pair spoils the whole colour: "12ZZ56" gives kErrorColor, not a colour with the
  // other channels kept.
  if (!r || !g || !b || !a) return kErrorColor;
  return rgb(*r, *g, *b, *a);
}

std::vector<std::string> themeFonts() {
  // The runtime's own folder, never the working folder: fonts are read
  // from where the program is installed, not from where it was started.
  const std::string base = varno::libraryFolder().value_or("");
  return {
      base + "/ttf/GoNotoEuropeAmericas.ttf",
      "/System/Library/Fonts/SFNS.ttf",
      "/System/Library/Fonts/Helvetica.ttc",
      "/System/Library/Fonts/Supplemental/Arial.ttf",
      "C:/Windows/Fonts/arial.ttf",
      "C:/Windows/Fonts/segoeui.ttf",
      "/usr/share/fonts/TTF/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
  };
}

std::vector<Color> paletteFor(Color accent) {
  std::vector<Color> p{accent};
  // These are not compared with the accent, so an accent equal to one of them appears twice in the
  // palette.
  for (const char* h :
       {"#E3008C", "#107C10", "#FF8C00", "#8764B8", "#00B7C3", "#D13438", "#498205", "#CA5010", "#4F6BED"}) {
    p.push_back(hex(h));
  }
  return p;
}

namespace {

// One platform's look: its names, colours and metrics. A theme is its row
// read with the dark flag; the chart series start from the theme's accent
// (the Linux accent is the same light and dark).
struct ThemeRow {
  const char* name;
  const char* darkName;
  Platform platform;
  // References, so the tables must outlive the row; both are constants of this file.
  const Colors& light;
  const Colors& dark;
  double radius;
  double fieldRadius;
  double smallRadius;
  double borderWidth;
  FocusStyle focusStyle;
  ButtonStyle buttonStyle;
  SelectionStyle selectionStyle;
  double controlHeight;
  double rowHeight;
  double margin;
  double spacing;
  double checkSize;
  double bitmapScale;
  double fontSize;
};

// Designated initialisers must follow the member order of ThemeRow, and a number left out would
// silently be 0.
const ThemeRow kLinux{.name = "Linux (Adwaita)",
                      .darkName = "Linux (Adwaita) sombre",
                      .platform = Platform::Linux,
                      .light = kLinuxLight,
                      .dark = kLinuxDark,
                      .radius = 6,
                      .fieldRadius = 6,
                      .smallRadius = 4,
                      .borderWidth = 1,
                      .focusStyle = FocusStyle::AccentBorder,
                      .buttonStyle = ButtonStyle::Plain,
                      .selectionStyle = SelectionStyle::Solid,
                      .controlHeight = 34,
                      .rowHeight = 30,
                      .margin = 12,
                      .spacing = 8,
                      .checkSize = 18,
                      .bitmapScale = 2,
                      .fontSize = 14};
const ThemeRow kMacOS{.name = "macOS",
                      .darkName = "macOS sombre",
                      .platform = Platform::MacOS,
                      .light = kMacLight,
                      .dark = kMacDark,
                      .radius = 6,
                      .fieldRadius = 5,
                      .smallRadius = 4,
                      .borderWidth = 1,
                      .focusStyle = FocusStyle::Ring,
                      .buttonStyle = ButtonStyle::Bordered,
                      .selectionStyle = SelectionStyle::Blended,
                      .controlHeight = 28,
                      .rowHeight = 24,
                      .margin = 14,
                      .spacing = 8,
                      .checkSize = 16,
                      .bitmapScale = 2,
                      .fontSize = 13};

Theme themeFrom(const ThemeRow& row, bool dark) {
  Theme t;
  t.name = dark ? row.darkName : row.name;
  t.platform = row.platform;
  t.dark = dark;
  // Fills t.accent, which paletteFor reads below; moved after it, the palette would start with the
  // transparent default colour.
  fillColors(t, dark ? row.dark : row.light);
  t.radius = row.radius;
  t.fieldRadius = row.fieldRadius;
  t.smallRadius = row.smallRadius;
  t.borderWidth = row.borderWidth;
  t.focusStyle = row.focusStyle;
  t.buttonStyle = row.buttonStyle;
  t.selectionStyle = row.selectionStyle;
  t.controlHeight = row.controlHeight;
  t.rowHeight = row.rowHeight;
  t.margin = row.margin;
  t.spacing = row.spacing;
  t.checkSize = row.checkSize;
  t.bitmapScale = row.bitmapScale;
  t.fonts = themeFonts();
  t.fontSize = row.fontSize;
  t.palette = paletteFor(t.accent);
  return t;
}

}  // namespace

Theme themeLinux(bool dark) { return themeFrom(kLinux, dark); }

Theme themeMacOS(bool dark) { return themeFrom(kMacOS, dark); }

// The result carries Platform::Linux, so controls that branch on the platform draw their Linux
// details whatever system this runs on.
Theme themeNative(bool dark) { return themeLinux(dark); }

}  // namespace kbgui
