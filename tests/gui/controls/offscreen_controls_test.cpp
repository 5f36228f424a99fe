// Check Boxes, switches, Radio Buttons, Inputs and Spins on real SDL
// (offscreen driver) with DejaVu Sans, in the four themes: states a user
// sees (on, off, focused, grayed, placeholder, selection), kept as PNG in
// build/screenshots/, with a few pixels checked. And the Input's caret
// bisection against the rune-by-rune rule with DejaVu's real widths.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "gui/controls/check_box.h"
#include "gui/controls/input.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/spin.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/gallery.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

using harness::at;
using harness::inChild;
using harness::kDejaVu;
using harness::Offscreen;

// Handles to what renderControlsGallery goes back to: the window it draws and the two controls
// whose pixels it samples. The other controls are only drawn, through the window's tree.
struct Gallery {
  std::shared_ptr<Window> w;
  std::shared_ptr<CheckBox> boxes;
  std::shared_ptr<Input> empty;
};

Gallery buildGallery(const Theme& theme) {
  Gallery g;
  g.w = newWindow("galerie", 640, 400, nullptr, theme, LayoutKind::LayoutAbsolute);
  auto& w = g.w;
  g.boxes = at(w, newCheckBox(std::vector<std::string>{"Gras", "Italique", "Souligné"}, false), 20, 20, 180);
  // Index 0 must stay checked, since the accent test samples boxRect(0).
  g.boxes->checked = {true, false, true};
  g.boxes->focusIndex = 1;
  at(w, newCheckBox(std::vector<std::string>{"Wi-Fi", "Bluetooth"}, true), 20, 120, 180)->checked = {true, false};
  at(w, newCheckBox("Inactive", true, false), 20, 190, 180)->grayed = true;
  at(w, newCheckBox("Interrupteur grisé", true, true), 20, 230, 200)->grayed = true;
  auto radios = at(w, newRadioButton({"Petit", "Moyen", "Grand"}, 1), 230, 20, 180);
  radios->disabled = {false, false, true};
  at(w, newRadioButton({"Oui", "Non"}, 0, true), 230, 120, 200);
  at(w, newRadioButton({"Aucun", "Choix"}, -1), 230, 160, 180)->grayed = true;
  g.empty = at(w, newEdit("", InputKind::ikText, false, "Votre nom"), 420, 20, 200);
  auto sel = at(w, newEdit("texte sélectionné"), 420, 64, 200);
  // 6 is just past "texte ", and the caret stands before the anchor, so this is a selection made
  // backwards.
  sel->caret = 6;
  sel->anchor = 17;
  at(w, newEdit("s3cret", InputKind::ikPassword), 420, 108, 200);
  at(w, newEdit("ligne un\nligne deux\nligne trois", InputKind::ikText, true), 420, 152, 200);
  at(w, newSpin(42, 0, 100, 1), 420, 290, 120);
  at(w, newEdit("grisé"), 420, 334, 200)->grayed = true;
  GuiLock hold;
  setFocusInternal(w, sel);
  w->caretOn = true;
  return g;
}

// Set-up errors return at once, while wrong pixels are appended to failures with the theme's name,
// so one run reports on all the themes. An empty result means success.
std::string renderControlsGallery() {
  Offscreen screen;
  if (std::string e = screen.open(640, 400); !e.empty()) return e;
  Drawing d(screen.renderer);
  std::string failures;
  for (auto [name, theme] : harness::fourThemes()) {
    theme.fonts = {kDejaVu};
    Gallery g = buildGallery(theme);
    GuiLock hold;
    // d lives on this function's stack, so the window gets a shared_ptr whose deleter does
    // nothing; an ordinary one would delete d at the reset below.
    g.w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
    d.configure(theme);
    if (!d.font) return "DejaVu Sans did not open";
    // Must precede both the drawing and the probes, which read boxRect and empty->rect to find
    // their pixels.
    layoutControl(*g.w->root, {0, 0, 640, 400}, d, theme);
    d.clearWith(theme.window);
    drawTree(*g.w->root, d, theme);
    screen.save(std::string("controles_") + name);
    const harness::Image img = screen.read();
    // A checked box is filled with the accent; the empty field's middle is
    // the field colour under its placeholder's line.
    const Rect box = g.boxes->boxRect(0, theme);
    // Two pixels in from the box's top left corner. The match is exact, alpha included, so a
    // blended edge pixel would fail.
    const auto px = img.at(static_cast<int>(box.x + 2), static_cast<int>(box.y + 2));
    if (!(px == harness::Image::Pixel{theme.accent.r, theme.accent.g, theme.accent.b, 255})) {
      failures += std::string(name) + ": checked box not in the accent\n";
    }
    // 12 px from the right end and 4 px below the top, away from the short placeholder: a field at
    // (420, 20) and 200 wide is sampled at (608, 24).
    const auto field =
        img.at(static_cast<int>(g.empty->rect.x + g.empty->rect.w - 12), static_cast<int>(g.empty->rect.y + 4));
    if (!(field == harness::Image::Pixel{theme.field.r, theme.field.g, theme.field.b, 255})) {
      failures += std::string(name) + ": field not in the field colour\n";
    }
    // Each round's window lets go of d here, before d is disposed after the loop.
    g.w->drawing.reset();
    g.w->destroyed = true;
  }
  d.dispose();
  return failures;
}

TEST(OffscreenControls, BoxesRadiosAndFieldsInTheFourThemes) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core absent";
  EXPECT_EQ(inChild(renderControlsGallery), "");
}

// With DejaVu the widths vary by letter and kerning: the bisection must
// still give what measuring every prefix gives.
std::string bisectionWithDejaVu() {
  Offscreen screen;
  if (std::string e = screen.open(64, 64); !e.empty()) return e;
  Theme theme = themeLinux(false);
  theme.fonts = {kDejaVu};
  Drawing d(screen.renderer);
  d.configure(theme);
  if (!d.font) return "DejaVu Sans did not open";
  // Kerning pairs, a ligature character, runes of two, three and four bytes, and a last byte that
  // is not valid UTF-8, so both the byte steps and the letter widths vary.
  auto in = newEdit("AVAWAy fiﬁ été €10 — ok. iiiWWW😀x\xFF", InputKind::ikText, false);
  in->rect = {0, 0, 2000, 34};
  std::string failures;
  for (double x = -4; x < 420; x += 0.25) {
    const Rect area = in->textArea();
    const double rx = x - area.x;
    double prev = 0;
    // The end of the text is the answer when x lies past the last rune's midpoint.
    std::int64_t want = static_cast<std::int64_t>(in->content.size());
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(in->content.size());) {
      const std::int64_t q = nextRune(in->content, p);
      // Whole prefixes are measured, so kerning counts. A rune is passed once rx reaches the
      // midpoint of the prefix widths before and after it: with widths 10 and 18, rx 13.9 gives p,
      // while rx 14 goes on to the next rune.
      const double wq = d.textWidth(in->content.substr(0, static_cast<std::size_t>(q)));
      if ((prev + wq) / 2 > rx) {
        want = p;
        break;
      }
      prev = wq;
      p = q;
    }
    const std::int64_t got = in->posFromXY(d, theme, x, 17);
    if (got != want) {
      failures += "x=" + std::to_string(x) + ": " + std::to_string(got) + " instead of " + std::to_string(want) + "\n";
    }
  }
  d.dispose();
  return failures;
}

TEST(OffscreenControls, CaretBisectionMatchesTheLinearRuleWithDejaVu) { EXPECT_EQ(inChild(bisectionWithDejaVu), ""); }

}  // namespace
}  // namespace kbgui
