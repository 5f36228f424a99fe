// The drawing context and the tree on real SDL (offscreen driver): every
// shape, focus ring and text in the four themes, with the bitmap font and
// with DejaVu Sans, read back and kept as PNG in build/screenshots/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "gui/app/loop.h"
#include "gui/core/control.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/gallery.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

using harness::inChild;
using harness::Offscreen;

using harness::kDejaVu;
using Variant = harness::NamedTheme;

std::string pixelText(const harness::Image::Pixel& p) {
  std::ostringstream s;
  s << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
  return s.str();
}

// Checks one pixel; gives the mismatch or "".
std::string expectPixel(const harness::Image& img, int x, int y, Color want, const char* what) {
  const harness::Image::Pixel got = img.at(x, y);
  if (got == harness::Image::Pixel{want.r, want.g, want.b, 255}) return "";
  return std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + " is " + pixelText(got) +
         ", expected " + pixelText({want.r, want.g, want.b, 255});
}

// One picture of everything the drawing context draws.
void drawGallery(Drawing& d, const Theme& t) {
  d.configure(t);
  d.clearWith(t.window);
  d.pushClip({0, 0, 640, 440});
  // Rectangles.
  d.fillRect({20, 20, 60, 40}, t.accent);
  d.fillRoundRect({100, 20, 60, 40}, t.face, t.radius);
  d.strokeRoundRect({100, 20, 60, 40}, t.border, t.radius, t.borderWidth);
  d.strokeRect({180, 20, 60, 40}, t.border, 2);
  d.shadow({260, 20, 80, 40}, t.shadow, t.radius);
  d.fillRoundRect({260, 20, 80, 40}, t.field, t.radius);
  d.fillRoundRect({370, 20, 80, 40}, t.field, t.fieldRadius);
  d.strokeRoundRect({370, 20, 80, 40}, t.accent, t.fieldRadius, 1);
  d.drawFocus(t, {370, 20, 80, 40}, t.fieldRadius);
  d.fillRoundRect({480, 31, t.checkSize, t.checkSize}, t.accent, t.smallRadius);
  d.drawCheckMark({480, 31, t.checkSize, t.checkSize}, t.onAccent, 2);
  d.fillRoundRect({520, 20, 100, 40}, t.accent, 20);  // a pill
  // Curves, lines and polygons.
  d.fillEllipse({20, 90, 60, 40}, t.accent);
  d.fillCircle(130, 110, 20, t.palette[1]);
  d.strokeEllipse({170, 90, 60, 40}, t.text, 1);
  d.strokeCircle(270, 110, 20, t.palette[2], 3);
  d.line(310, 90, 350, 130, t.text, 1);
  d.line(330, 90, 370, 130, t.palette[3], 2);
  d.line(350, 90, 390, 130, t.palette[4], 3.5);
  d.fillPolygon({{430, 88}, {438, 132}, {405, 104}, {455, 104}, {422, 132}}, t.palette[5]);
  d.triangle('<', t.text, 480, 110, 16);
  d.triangle('^', t.text, 510, 110, 16);
  d.triangle('v', t.text, 540, 110, 16);
  d.triangle('>', t.text, 570, 110, 16);
  // Texts.
  d.text(t.name, 20, 160, t.text);
  d.text("Été à Noël : 12,50 € (œuvre)", 20, 190, t.secondary);
  d.text("Désactivé", 420, 160, t.disabled);
  for (int i = 0; i < 3; ++i) {
    const Rect field{20.0 + i * 200, 225, 180, t.controlHeight};
    d.fillRoundRect(field, t.field, t.fieldRadius);
    d.strokeRoundRect(field, t.border, t.fieldRadius, 1);
    d.textIn(field, "Un texte bien trop long pour ce champ", t.text, static_cast<TextAlign>(i), 8);
  }
  const Rect sel{20, 275, 300, t.rowHeight};
  d.fillRect(sel, t.selection);
  d.textIn(sel, "Ligne choisie", t.selectionText, TextAlign::Left, 8);
  const Rect header{340, 275, 280, t.rowHeight};
  d.fillRect(header, t.header);
  d.textIn(header, "En-tête", t.text, TextAlign::Center, 0);
  // A scrollable area with its indicator, and the series colours.
  const Rect area{20, 320, 200, 100};
  d.fillRoundRect(area, t.field, t.fieldRadius);
  d.pushClip(area);
  for (int i = 0; i < 5; ++i) d.text("Rangée " + std::to_string(i + 1), 28, 325 + i * 20.0, t.text);
  drawScrollIndicator(d, t, area, 200, 100, 30);
  d.popClip();
  for (std::size_t i = 0; i < t.palette.size(); ++i) {
    d.fillCircle(260 + 36.0 * i, 350, 14, t.palette[i]);
  }
  d.popClip();
}

// A small form: nested boxes of swatches laid out and drawn by the tree.
class Swatch : public Control {
 public:
  Swatch(const std::string& label, double w, double h) : Control(label), size_{w, h} { focusable = true; }
  Size preferredSize(Drawing& d, const Theme&) override { return {std::max(size_.w, d.textWidth(text) + 16), size_.h}; }
  void draw(Drawing& d, const Theme& t) override {
    d.fillRoundRect(rect, focused ? t.selection : t.face, radiusOf(*this, t));
    d.strokeRoundRect(rect, t.border, radiusOf(*this, t), t.borderWidth);
    d.textIn(rect, text, textColor(*this, t), TextAlign::Center, 4);
    if (focused) d.drawFocus(t, rect, radiusOf(*this, t));
  }

 private:
  Size size_;
};

std::shared_ptr<Window> buildForm(const Theme& theme) {
  auto w = newWindow("Formulaire", 480, 300, nullptr, theme, LayoutKind::LayoutDock);
  auto top = addChild(w, newSupercontrol(LayoutKind::LayoutHorizontal, 8));
  top->dock = DockSide::DockTop;
  for (const char* label : {"Fichier", "Édition", "Affichage"}) {
    addChild(top, std::make_shared<Swatch>(label, 60, 28));
  }
  auto left = addChild(w, newSupercontrol(LayoutKind::LayoutVertical, 6));
  left->dock = DockSide::DockLeft;
  for (const char* label : {"Un", "Deux", "Trois"}) {
    addChild(left, std::make_shared<Swatch>(label, 90, 30));
  }
  auto grid = addChild(w, newContainer(LayoutKind::LayoutGrid, 3, 0, 6));
  for (int i = 1; i <= 7; ++i) {
    auto s = addChild(grid, std::make_shared<Swatch>("Case " + std::to_string(i), 40, 40));
    if (i == 5) s->grayed = true;
  }
  auto bottom = addChild(w, newSupercontrol(LayoutKind::LayoutFlow, 6));
  bottom->dock = DockSide::DockBottom;
  for (const char* label : {"OK", "Annuler", "Appliquer", "Aide"}) {
    addChild(bottom, std::make_shared<Swatch>(label, 70, 30));
  }
  withGuiLock([&] { setFocusInternal(w, left->children[1]); });
  return w;
}

std::string renderAll(bool trueType) {
  Offscreen screen;
  if (std::string e = screen.open(640, 440); !e.empty()) return e;
  Drawing d(screen.renderer);
  std::string failures;
  for (Variant& v : harness::fourThemes()) {
    v.theme.fonts = trueType ? std::vector<std::string>{kDejaVu} : std::vector<std::string>{};
    drawGallery(d, v.theme);
    if (trueType && !d.font) return "DejaVu Sans did not open";
    if (!trueType && d.font) return "a font opened without any font file";
    const std::string suffix = std::string(v.name) + (trueType ? "_dejavu" : "_bitmap");
    screen.save("core_shapes_" + suffix);
    const harness::Image img = screen.read();
    if (img.width != 640) return "no frame read back";
    const Theme& t = v.theme;
    for (const std::string& f :
         {expectPixel(img, 50, 40, t.accent, "fillRect"), expectPixel(img, 100, 20, t.window, "rounded corner"),
          expectPixel(img, 130, 40, t.face, "rounded face"), expectPixel(img, 50, 110, t.accent, "ellipse centre"),
          expectPixel(img, 21, 91, t.window, "ellipse corner"), expectPixel(img, 130, 110, t.palette[1], "disc"),
          expectPixel(img, 200, 110, t.window, "ring hole"), expectPixel(img, 180, 40, t.border, "stroke left edge"),
          expectPixel(img, 200, 290, t.selection, "selection row")}) {
      if (!f.empty()) failures += suffix + ": " + f + "\n";
    }
    // Text draws ink of its colour somewhere in its line.
    bool inked = false;
    for (int x = 20; x < 200 && !inked; ++x) {
      for (int y = 160; y < 176 && !inked; ++y) {
        inked = img.at(x, y) != harness::Image::Pixel{t.window.r, t.window.g, t.window.b, 255};
      }
    }
    if (!inked) failures += suffix + ": no text drawn\n";
  }
  // The form, laid out and drawn by the tree in each theme.
  for (Variant& v : harness::fourThemes()) {
    v.theme.fonts = trueType ? std::vector<std::string>{kDejaVu} : std::vector<std::string>{};
    auto w = buildForm(v.theme);
    GuiLock hold;
    d.configure(w->theme);
    layoutControl(*w->root, {0, 0, 640, 440}, d, w->theme);
    d.clearWith(w->theme.window);
    drawTree(*w->root, d, w->theme);
    if (!d.clipStack.empty()) return "clip stack left unbalanced";
    screen.save("core_tree_" + std::string(v.name) + (trueType ? "_dejavu" : "_bitmap"));
  }
  d.dispose();
  return failures;
}

TEST(Offscreen, ShapesTextAndTreeInTheFourThemes) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core absent";
  EXPECT_EQ(inChild([] { return renderAll(false); }), "");
  EXPECT_EQ(inChild([] { return renderAll(true); }), "");
}

// Thick lines at 45 and 30 degrees in several widths, drawn black on white.
// Every pixel whose centre lies well inside the band (half a pixel in from
// its sides and ends) must be inked, and none well outside it: a thick line
// is one solid stroke, with no pinholes between parallel passes.
std::string thickLinesWithoutHoles() {
  Offscreen screen;
  if (std::string e = screen.open(400, 200, false); !e.empty()) return e;
  Drawing d(screen.renderer);
  const Color white = rgb(255, 255, 255), black = rgb(0, 0, 0);
  struct Line {
    double degrees, width;
    double x1, y1, x2, y2;
  };
  std::vector<Line> lines;
  const double widths[] = {2, 3.5, 6};
  const double angles[] = {45, 30};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      const double a = angles[row] * std::numbers::pi / 180, x = 20.0 + 130 * col, y = 15.0 + 95 * row;
      lines.push_back({angles[row], widths[col], x, y, x + 80 * std::cos(a), y + 80 * std::sin(a)});
    }
  }
  d.clearWith(white);
  for (const Line& l : lines) d.line(l.x1, l.y1, l.x2, l.y2, black, l.width);
  screen.save("core_thick_lines");
  const harness::Image img = screen.read();
  if (img.width != 400) return "no frame read back";
  std::string failures;
  for (const Line& l : lines) {
    const double len = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
    const double ux = (l.x2 - l.x1) / len, uy = (l.y2 - l.y1) / len;
    int holes = 0, strays = 0;
    // The pixels of the line's own box, grown by a margin: no other line
    // reaches into it.
    for (int y = int(l.y1) - 8; y <= int(l.y2) + 8; ++y) {
      for (int x = int(l.x1) - 8; x <= int(l.x2) + 8; ++x) {
        const double px = x + 0.5 - l.x1, py = y + 0.5 - l.y1;
        const double along = px * ux + py * uy, across = std::abs(-px * uy + py * ux);
        const bool inked = img.at(x, y) == harness::Image::Pixel{0, 0, 0, 255};
        if (!inked && along > 0.5 && along < len - 0.5 && across < l.width / 2 - 0.5) ++holes;
        if (inked && (along < -1.5 || along > len + 1.5 || across > l.width / 2 + 1.5)) ++strays;
      }
    }
    if (holes || strays) {
      std::ostringstream line;
      line << l.degrees << " degrees, width " << l.width << ": " << holes << " holes, " << strays << " stray pixels\n";
      failures += line.str();
    }
  }
  d.dispose();
  return failures;
}

TEST(Offscreen, ThickDiagonalLinesHaveNoHoles) { EXPECT_EQ(inChild(thickLinesWithoutHoles), ""); }

// A window asked far larger than any renderer takes, made by the UI loop's
// own step: it is made within the renderer's largest texture side (or the
// default limit when the renderer does not tell it), and what the program
// reads is what the system window has.
std::string hugeWindowIsMadeWithinTheRenderer() {
  harness::Offscreen screen;
  if (std::string e = screen.open(16, 16, false); !e.empty()) return e;
  const SDL_PropertiesID props = SDL_GetRendererProperties(screen.renderer);
  const std::int64_t told = SDL_GetNumberProperty(props, SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
  const int limit = told > 0 ? int(std::min<std::int64_t>(told, maxWindowSide)) : maxWindowSide;
  // Wide but short, so that even the largest allowed surface stays small.
  auto w = newWindow("Immense", 100000, 120, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  GuiLock hold;
  realize(*w);
  if (!w->realized) return "the window was not made";
  std::string failures;
  const int expectMax = told > 0 ? int(told) : maxWindowSide;
  if (w->maxSide != expectMax) failures += "maxSide " + std::to_string(w->maxSide) + "\n";
  int width = 0, height = 0;
  SDL_GetWindowSize(w->sdlWindow, &width, &height);
  if (w->width != limit || width != limit || height != 120) {
    failures += "size " + std::to_string(w->width) + " / system " + std::to_string(width) + "x" +
                std::to_string(height) + ", limit " + std::to_string(limit) + "\n";
  }
  drawWindow(*w);  // the whole width drawn, without a crash
  if (w->width != limit) failures += "after drawing " + std::to_string(w->width) + "\n";
  destroyWindow(*w);
  return failures;
}

TEST(WindowSideOffscreen, AHugeWindowIsMadeWithinWhatTheRendererTakes) {
  EXPECT_EQ(inChild(hugeWindowIsMadeWithinTheRenderer), "");
}

}  // namespace
}  // namespace kbgui

namespace kbgui {
namespace {

// The Linux theme with DejaVu Sans as its only font, so that the pictures
// below do not depend on the machine's fonts; false when it did not open.
bool withDejaVu(Drawing& d) {
  Theme theme = themeLinux(false);
  theme.fonts = {kDejaVu};
  d.configure(theme);
  return d.font != nullptr;
}

// A text's texture keeps only its ink: drawn tinted and translucent over a
// striped ground, it gives the picture of the whole rendered text copied at
// the same place, byte for byte; a text of blanks draws nothing.
std::string textInkMatchesWholeText() {
  harness::Offscreen screen;
  if (std::string e = screen.open(320, 120); !e.empty()) return e;
  Drawing d(screen.renderer);
  if (!withDejaVu(d)) return "DejaVu Sans did not open";
  const std::string texts[] = {"Égalité, jq", "_", "É12.3.1", "'"};
  const Color ink = rgb(200, 40, 90, 170);
  auto ground = [&] {
    d.clearWith(rgb(250, 250, 250));
    for (int y = 0; y < 120; y += 3) d.fillRect({0, double(y), 320, 1}, rgb(20, 120, 60, 200));
  };
  ground();
  for (int i = 0; i < 4; ++i) d.text(texts[i], 10 + 70 * (i % 2), 10 + 25 * i, ink);
  d.text("   ", 200, 10, ink);
  screen.save("texte_encre");
  const harness::Image cut = screen.read();
  ground();
  for (int i = 0; i < 4; ++i) {
    SDL_Surface* s = TTF_RenderText_Blended(d.font, texts[i].c_str(), texts[i].size(), {255, 255, 255, 255});
    SDL_Texture* t = s ? SDL_CreateTextureFromSurface(screen.renderer, s) : nullptr;
    if (!t) return "no texture for " + texts[i];
    SDL_SetTextureColorMod(t, ink.r, ink.g, ink.b);
    SDL_SetTextureAlphaMod(t, ink.a);
    const SDL_FRect dst{10.0f + 70 * (i % 2), 10.0f + 25 * i, float(s->w), float(s->h)};
    SDL_RenderTexture(screen.renderer, t, nullptr, &dst);
    SDL_DestroySurface(s);
  }
  screen.save("texte_entier");
  const harness::Image whole = screen.read();
  d.dispose();
  if (cut.rgba != whole.rgba) return "the pictures differ";
  return "";
}

TEST(Offscreen, TextInkDrawsTheWholeText) { EXPECT_EQ(inChild(textInkMatchesWholeText), ""); }

}  // namespace
}  // namespace kbgui

namespace kbgui {
namespace {

// A frame's text copies are held back and sent together: drawn so, a scene
// where shapes cover texts, texts cover texts and clips cut them gives the
// picture of the same calls with every copy sent at once, byte for byte.
std::string heldTextsKeepThePicture() {
  harness::Offscreen screen;
  if (std::string e = screen.open(320, 160); !e.empty()) return e;
  Drawing d(screen.renderer);
  if (!withDejaVu(d)) return "DejaVu Sans did not open";
  auto scene = [&](bool held) {
    d.clearWith(rgb(250, 250, 250));
    if (held) d.beginTextBatch();
    for (int y = 0; y < 160; y += 4) d.fillRect({0, double(y), 320, 1}, rgb(20, 120, 60, 120));
    d.text("Recouvert", 10, 10, rgb(30, 30, 30));
    d.fillRect({20, 12, 30, 8}, rgb(200, 40, 40, 160));   // over the text just drawn
    d.text("Égalité jq", 12, 14, rgb(40, 40, 200, 180));  // a text over a text
    d.pushClip({100, 10, 40, 12});
    d.text("Coupé par le bord", 95, 8, rgb(0, 0, 0));
    d.popClip();
    d.text("Barré", 10, 50, rgb(0, 90, 0));
    d.line(5, 58, 80, 52, rgb(0, 0, 0, 200), 1);
    d.text("Pastille", 150, 50, rgb(90, 0, 90));
    d.fillCircle(170, 58, 6, rgb(250, 200, 0, 200));
    d.pushClip({200, 80, 100, 40});
    d.text("Défilé", 190, 90, rgb(0, 0, 0));
    std::vector<Rect> saved = d.suspendClip();  // a popup over the clipped field
    d.fillRoundRect({210, 95, 60, 20}, rgb(255, 255, 255, 230), 4);
    d.text("Menu", 215, 97, rgb(0, 0, 0));
    d.restoreClip(std::move(saved));
    d.text("Encore", 230, 100, rgb(120, 0, 0, 200));
    d.popClip();
    if (held) d.endTextBatch();
  };
  scene(false);
  const harness::Image sent = screen.read();
  scene(true);
  screen.save("textes_retenus");
  const harness::Image held = screen.read();
  d.dispose();
  if (sent.rgba != held.rgba) return "the pictures differ";
  return "";
}

TEST(Offscreen, HeldTextsKeepThePicture) { EXPECT_EQ(inChild(heldTextsKeepThePicture), ""); }

}  // namespace
}  // namespace kbgui

namespace kbgui {
namespace {

// Clips reach the renderer only before the shapes they cut: a scene of
// shapes inside, along and across clips (whole and fractional edges,
// nested clips, a popup without clip) gives, byte for byte, the picture
// of the same shapes each drawn under its clip set on the renderer by
// hand (texts sent one by one: held ones give the same picture, above).
std::string lateClipsKeepThePicture() {
  harness::Offscreen screen;
  if (std::string e = screen.open(320, 160); !e.empty()) return e;
  Drawing d(screen.renderer);
  if (!withDejaVu(d)) return "DejaVu Sans did not open";
  std::vector<std::uint32_t> pattern(16, 0xC0FF8000u);
  pattern[5] = 0xFF0000FFu;
  SDL_Surface* surface = SDL_CreateSurfaceFrom(4, 4, SDL_PIXELFORMAT_ARGB8888, pattern.data(), 16);
  if (!surface) return "no surface";
  SDL_Texture* tex = SDL_CreateTextureFromSurface(screen.renderer, surface);
  SDL_DestroySurface(surface);
  if (!tex) return "no texture";
  bool byHand = false;
  // One shape; by hand, under its clip set on the renderer while the
  // drawing is told the renderer clips nothing, so that it sends nothing
  // but a clip the shape needs.
  auto shape = [&](auto&& draw) {
    if (byHand) {
      SDL_SetRenderClipRect(screen.renderer, d.wantedClip ? &*d.wantedClip : nullptr);
      d.sentClip.reset();
    }
    draw();
  };
  auto scene = [&] {
    d.clearWith(rgb(250, 250, 250));
    if (!byHand) d.beginTextBatch();
    for (double x : {10.0, 110.5, 210.25}) {
      d.pushClip({x, 10, 80, 60});
      shape([&] { d.fillRect({x, 10, 80, 60}, rgb(230, 230, 240)); });    // the whole clip
      shape([&] { d.fillRect({x - 5, 20, 20, 10}, rgb(200, 40, 40)); });  // across the left edge
      shape([&] { d.fillRoundRect({x + 5, 35, 60, 30}, rgb(40, 40, 200, 160), 6); });
      shape([&] { d.strokeRoundRect({x, 10, 80, 60}, rgb(0, 0, 0), 4, 1); });  // along every edge
      shape([&] { d.line(x, 12, x + 80, 12, rgb(0, 120, 0), 1); });            // on the top row
      shape([&] { d.line(x - 10, 60, x + 90, 68, rgb(0, 0, 0, 200), 2); });    // across both sides
      shape([&] { d.fillCircle(x + 78, 40, 6, rgb(250, 200, 0, 200)); });      // past the right edge
      shape([&] { d.drawTexture(tex, {x + 70, 62, 16, 16}); });                // past the bottom
      shape([&] { d.text("Bord coupé", x + 40, 20, rgb(30, 30, 30)); });
      shape([&] { d.text("Dedans", x + 10, 40, rgb(0, 90, 0)); });
      d.pushClip({x + 20, 30, 30.5, 20});
      shape([&] { d.fillRect({x + 15, 28, 50, 30}, rgb(0, 160, 160, 120)); });
      shape([&] { d.text("Imbriqué", x + 18, 32, rgb(120, 0, 0)); });
      d.popClip();
      shape([&] { d.fillRect({x + 2, 55, 10, 10}, rgb(90, 0, 90)); });
      std::vector<Rect> saved = d.suspendClip();  // a popup over the area
      shape([&] { d.fillRoundRect({x + 50, 60, 60, 24}, rgb(255, 255, 255, 230), 4); });
      shape([&] { d.text("Menu", x + 55, 63, rgb(0, 0, 0)); });
      d.restoreClip(std::move(saved));
      shape([&] { d.fillRect({x + 60, 50, 40, 4}, rgb(0, 0, 0)); });
      d.popClip();
    }
    shape([&] { d.fillRect({0, 100, 320, 60}, rgb(220, 240, 220)); });
    if (!byHand) d.endTextBatch();
  };
  byHand = true;
  scene();
  const harness::Image reference = screen.read();
  byHand = false;
  scene();
  screen.save("coupes_tardives");
  const harness::Image late = screen.read();
  SDL_DestroyTexture(tex);
  d.dispose();
  if (reference.rgba != late.rgba) return "the pictures differ";
  return "";
}

TEST(Offscreen, LateClipsKeepThePicture) { EXPECT_EQ(inChild(lateClipsKeepThePicture), ""); }

}  // namespace
}  // namespace kbgui
