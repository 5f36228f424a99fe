// Colours and themes: the toolkit's colour value, the operations that build
// and blend colours, and the Theme record every draw and layout receives.
//
// A Theme is a plain value. Each window holds its own copy; controls take
// their colours from its slots (or from their own colour options) and derive
// shades with mix and withAlpha. Two families are built in, Linux and macOS,
// each light and dark; the running platform's theme is the Linux one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kbgui {

// Four bytes, red, green, blue, alpha (255 opaque, 0 fully transparent).
// As one 32-bit integer red is bits 0-7, green 8-15, blue 16-23, alpha
// 24-31. Drawing skips any colour whose alpha is 0.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  std::uint32_t packed() const {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
  }
  static Color fromPacked(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  }
  friend bool operator==(const Color&, const Color&) = default;
};

// Each component clamped to 0..255, then packed.
Color rgb(int r, int g, int b, int a = 255);

// Per channel, alpha included: a + (b - a) * t in float64, truncated toward
// zero and clamped. t is not clamped, so values outside 0..1 extrapolate.
Color mix(Color a, Color b, double t);

// The same red, green and blue with the alpha replaced (clamped to 0..255).
Color withAlpha(Color c, int alpha);

// Parses "#RRGGBB" or "#RRGGBBAA" (blanks around, "#" optional). Never
// fails: a text it cannot read gives opaque magenta (255, 0, 255, 255).
Color hex(const std::string& s);

// The style family a theme belongs to: controls draw some details by it.
enum class Platform : std::uint8_t {
  Windows = 0,  // tested by controls, though no theme of this build uses it
  MacOS = 1,
  Linux = 2,
};

// How a focused control shows its focus (Drawing::drawFocus draws the ring).
enum class FocusStyle : std::uint8_t {
  AccentBorder = 0,  // a close ring; edit fields turn their border accent
  Underline = 1,     // a wider ring; edit fields get an accent bar below
  Ring = 2,          // a wide, thick ring, edit fields included
};

// The face of a button.
enum class ButtonStyle : std::uint8_t {
  Plain = 0,     // a face inside its outline
  Bordered = 1,  // outline, face and a one-pixel drop shadow
  Pill = 2,      // bordered with the shadow, rounded by half its height
};

// How lists show their selected rows.
enum class SelectionStyle : std::uint8_t {
  Solid = 0,
  Blended = 1,  // an unfocused list mixes the selection with the border
};

// Everything a control draws with. Copied by value: a copy owns its name,
// font list and palette.
struct Theme {
  std::string name;  // "Linux (Adwaita)" or "macOS", + " sombre" when dark
  Platform platform = Platform::Windows;
  bool dark = false;

  Color window;         // window background, disabled edit fields
  Color face;           // buttons at rest
  Color hover;          // face under the pointer
  Color pressed;        // face held down
  Color field;          // edit fields, check boxes
  Color border;         // borders, separators
  Color text;           // normal text
  Color secondary;      // secondary text, placeholders, scroll indicators
  Color disabled;       // text of grayed controls
  Color accent;         // default button, ticks, progress, focused field border
  Color accentHover;    // accent under the pointer
  Color onAccent;       // marks drawn on the accent
  Color selection;      // selected rows and text
  Color selectionText;  // text on the selection
  Color header;         // headers and tool bars
  Color shadow;         // drop shadows
  Color focus;          // focus ring
  // The boundary of a control (button, field, box, track): at least 3:1
  // against every surface a control stands on (window, frame, tab page,
  // tool bar), so that no control is ever the colour of what is around it.
  Color outline;

  double radius = 0;       // corner radius of controls without their own
  double fieldRadius = 0;  // edit fields, lists, panels and their focus rings
  double smallRadius = 0;  // check boxes
  double borderWidth = 0;  // button faces

  FocusStyle focusStyle = FocusStyle::AccentBorder;
  ButtonStyle buttonStyle = ButtonStyle::Plain;
  SelectionStyle selectionStyle = SelectionStyle::Solid;

  double controlHeight = 0;  // single-line controls
  double rowHeight = 0;      // one row of lists, tables, grids; titled cell headers
  double margin = 0;         // containers' default inner margin
  double spacing = 0;        // containers' default gap between children
  double checkSize = 0;      // side of a check box
  double bitmapScale = 0;    // scale of the bitmap font

  std::vector<std::string> fonts;  // TrueType files tried in order
  double fontSize = 0;             // points
  std::vector<Color> palette;      // the ten chart series colours
};

// The font search list: the toolkit's own font under the runtime's folder
// (varno::libraryFolder: KBGUI_PATH when it names a folder, else the
// executable's folder), then the usual system places. Reads the
// environment at each call.
std::vector<std::string> themeFonts();

// The accent followed by nine fixed series colours.
std::vector<Color> paletteFor(Color accent);

Theme themeLinux(bool dark);
Theme themeMacOS(bool dark);
// The running platform's theme: the Linux one in this build.
Theme themeNative(bool dark);

}  // namespace kbgui
