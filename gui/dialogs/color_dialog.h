// The colour chooser: 48 basic colours, a preview of the starting colour
// beside the chosen one, one row per channel (red, green, blue, opacity)
// and the colour in hexadecimal. Every way of changing the colour updates
// the state's colour, and syncColor shows it in every control.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/dialogs/modal.h"

namespace kbgui {

// Channel i of col: 0 red, 1 green, 2 blue, any other alpha.
std::uint8_t channel(Color col, int i);
// col with channel i set to v clamped to 0..255.
Color withChannel(Color col, int i, std::int64_t v);
// An opaque colour from hue (degrees), saturation and value (0..1).
Color hsv(double h, double s, double v);
// A row of greys, then five rows of eight hues.
std::vector<Color> basicColors();

// The text stripped of the 25 Unicode White_Space code points at both ends.
std::string stripUnicodeBlanks(const std::string& s);
// The colour of a typed hexadecimal text: "#" and exactly 6 or 8 hex
// digits once stripped; false for anything else.
bool parseHexColor(const std::string& text, Color& out);

// The state of one colour dialog.
//
// Invariant: `color` is written only by colorEvent, under the state's
// handlerMutex, and read by colorDialog under it after the end; the ids
// are set while the window is built and then fixed.
struct ColorDialogState : DialogState {
  Color color;
  std::int64_t grid = 0;
  std::int64_t preview = 0;
  std::int64_t hexEdit = 0;
  std::array<std::int64_t, 4> sliders{};
  std::array<std::int64_t, 4> spins{};
};

// Shows st.color in the sliders, the spins, the hex field (unless the user
// typed it: fromHex) and the preview.
void syncColor(ColorDialogState& st, bool fromHex);

bool colorEvent(DialogState& st, Event& ev);

// Shows the dialog and waits: 1 with col set to the chosen colour, 2 with
// col unchanged.
int colorDialog(Color& col, const std::string& title);

}  // namespace kbgui
