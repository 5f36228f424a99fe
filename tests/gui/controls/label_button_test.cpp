// Label and Button: sizes, keys, value texts, and what their draw sends to
// the renderer (colours and rectangles recorded by the fake SDL), with the
// bitmap font so that text widths are exact: 16 px a character.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "../app/ui_fixture.h"
#include "gui/controls/button.h"
#include "gui/controls/label.h"

namespace kbgui::testui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// One filled rectangle as the renderer got it, with the colour then set.
struct Fill {
  Color color;
  SDL_FRect r;
};
// The recorders capture nothing, so they reach the record through this function. It outlives each
// test, which is why SetUp empties it.
std::vector<Fill>& fills() {
  static std::vector<Fill> f;
  return f;
}
// SDL sets the colour in one call and fills in another; the last colour set is kept here for the
// next fill to copy.
Color& currentColor() {
  static Color c;
  return c;
}

class ControlsTest : public UiTest {
 protected:
  void SetUp() override {
    // Runs first, so that nothing the base sets up can overwrite the recorders assigned below.
    UiTest::SetUp();
    fills().clear();
    SDL_SetRenderDrawColor = [](SDL_Renderer*, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
      currentColor() = Color{r, g, b, a};
      return true;
    };
    SDL_RenderFillRect = [](SDL_Renderer*, const SDL_FRect* r) {
      // The rectangle is read at once, so a draw tested here must pass one, although SDL also
      // takes null for the whole target.
      fills().push_back({currentColor(), *r});
      return true;
    };
    // Rounded shapes send their rows in one batch.
    SDL_RenderFillRects = [](SDL_Renderer*, const SDL_FRect* rs, int n) {
      // Each row becomes its own Fill in the same colour; colorsUsed() folds them back into one
      // entry.
      for (int i = 0; i < n; ++i) fills().push_back({currentColor(), rs[i]});
      return true;
    };
  }

  static Theme bitmapTheme(bool mac, bool dark = false) {
    Theme t = mac ? themeMacOS(dark) : themeLinux(dark);
    // An empty font list is what selects the bitmap font. It has to be cleared before the theme
    // reaches drawingFor(), which configures the Drawing from it.
    t.fonts.clear();
    return t;
  }

  // Merges only neighbours of equal colour: fills in A, A, B, A give A, B, A. The result therefore
  // reads as the layers in painting order, with the top one last, and two touching layers of the
  // same colour would count as one.
  std::vector<Color> colorsUsed() const {
    std::vector<Color> out;
    for (const Fill& f : fills()) {
      if (out.empty() || !(out.back() == f.color)) out.push_back(f.color);
    }
    return out;
  }

  static std::unique_ptr<Drawing> drawingFor(const Theme& t) {
    // The renderer is a made-up address that is not null; the recorders ignore it and nothing may
    // dereference it.
    auto d = std::make_unique<Drawing>(reinterpret_cast<SDL_Renderer*>(0x100));
    d->configure(t);
    return d;
  }
};

TEST_F(ControlsTest, TypesFlagsAndConstructors) {
  auto label = newLabel("Nom", TextAlign::Right, true);
  EXPECT_EQ(label->typeName(), "Label");
  EXPECT_EQ(label->align, TextAlign::Right);
  EXPECT_TRUE(label->link);
  EXPECT_FALSE(label->focusable);
  EXPECT_TRUE(label->stretch);
  EXPECT_TRUE(label->visible);
  // The second argument makes the default button, the third the cancel button.
  auto button = newButton("OK", true, false);
  EXPECT_EQ(button->typeName(), "Button");
  EXPECT_TRUE(button->focusable);
  EXPECT_FALSE(button->stretch);
  EXPECT_FALSE(button->flat);
  EXPECT_TRUE(button->isDefaultButton());
  EXPECT_FALSE(button->isCancelButton());
  EXPECT_TRUE(newButton("Annuler", false, true)->isCancelButton());
}

TEST_F(ControlsTest, TypeNamesOfTheClassTree) {
  auto w = newWindow("Types", 100, 100, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  // Held as pointers to the base Control, so each name must come from the overriding typeName() of
  // the real class.
  const std::pair<std::shared_ptr<Control>, const char*> cases[] = {
      {newLabel("a"), "Label"},
      {newButton("b"), "Button"},
      {newContainer(LayoutKind::LayoutStack, 2, 0, 0), "Supercontrol"},
      {w, "Window"},
  };
  for (const auto& [c, name] : cases) EXPECT_EQ(c->typeName(), name);
}

TEST_F(ControlsTest, APopupChoiceOnALabelIsASelectionCountedFromOne) {
  auto w = newWindow("Choix", 100, 100, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  auto label = addChild(w, newLabel("Menu"));
  GuiLock lock;
  label->onPopupChoice(2, "Copier");
  std::vector<Event> events = takeRawEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Selection);
  // The choice is passed as 2, counted from zero, and reported as 3.
  EXPECT_EQ(events[0].index, 3);
  EXPECT_EQ(events[0].text, "Copier");
}

TEST_F(ControlsTest, LabelSizeCountsEveryLineAndCursorShowsTheLink) {
  Theme t = bitmapTheme(false);
  auto dp = drawingFor(t);
  Drawing& d = *dp;
  // The width is the widest line plus 4: "bb" gives 2 x 16 + 4 = 36, and an empty text keeps the
  // 4. Three lines take 3 x 30 = 90, while a single line takes 34 rather than 30.
  EXPECT_EQ(newLabel("")->preferredSize(d, t), (Size{4, 34}));
  EXPECT_EQ(newLabel("a\nbb\n")->preferredSize(d, t), (Size{4 + 32, 90}));
  EXPECT_EQ(newLabel("abc")->preferredSize(d, t), (Size{4 + 48, 34}));
  // A line feed at the end opens one more, empty line, which the height above counts.
  EXPECT_EQ(labelLines("a\nbb\n"), (std::vector<std::string>{"a", "bb", ""}));
  // The point is far outside the label, and the link still gives its cursor.
  EXPECT_EQ(newLabel("x", TextAlign::Left, true)->mouseCursor(-5, 1e9), 11);
  EXPECT_EQ(newLabel("x")->mouseCursor(1, 1), 0);
}

// Reading skips the blanks around the number and gives 0 for a text that is not one. Writing uses
// no more decimals than needed and rounds to three: 3 gives "3", a third gives "0.333".
TEST_F(ControlsTest, LabelValueIsItsTextReadAsANumber) {
  auto label = newLabel(" 12.5 ");
  EXPECT_EQ(label->valueNum(), 12.5);
  label->setValueText("douze");
  EXPECT_EQ(label->valueNum(), 0);
  label->setValueNum(3);
  EXPECT_EQ(label->text, "3");
  label->setValueNum(1.0 / 3);
  EXPECT_EQ(label->text, "0.333");
}

TEST_F(ControlsTest, ALinkUnderlineIsCutToTheControlAndEndsTwoPixelsFromTheRight) {
  Theme t = bitmapTheme(false);
  auto dp = drawingFor(t);
  Drawing& d = *dp;
  auto link = newLabel("lien trop long", TextAlign::Right, true);
  link->rect = {10, 20, 100, 30};
  link->draw(d, t);
  // The underline is the one-pixel-high fill in the accent colour.
  std::vector<Fill> lines;
  for (const Fill& f : fills()) {
    if (f.r.h == 1 && f.color == t.accent) lines.push_back(f);
  }
  ASSERT_EQ(lines.size(), 1u);
  // The text measures 14 x 16 = 224 pixels, more than the control has, so the line is cut to 100 -
  // 4 = 96. It runs from x 12 to 108, two pixels short of the right edge at 110.
  EXPECT_EQ(lines[0].r.w, 96);
  EXPECT_EQ(lines[0].r.x, 10 + 100 - 96 - 2);
}

TEST_F(ControlsTest, ButtonWidthHas88AtLeastUnlessFlat) {
  for (bool mac : {false, true}) {
    Theme t = bitmapTheme(mac);
    auto dp = drawingFor(t);
    Drawing& d = *dp;
    auto ok = newButton("OK");
    // The caption needs 2 x 16 pixels plus the margins and 8, which is less than 88, so the
    // minimum decides; "Enregistrer" at 176 is already past it and follows its text.
    EXPECT_EQ(ok->preferredSize(d, t), (Size{88, t.controlHeight}));
    ok->flat = true;
    EXPECT_EQ(ok->preferredSize(d, t).w, 32 + 2 * t.margin + 8);
    EXPECT_EQ(newButton("Enregistrer")->preferredSize(d, t).w, 11 * 16 + 2 * t.margin + 8);
  }
}

TEST_F(ControlsTest, ReturnKeypadEnterAndSpaceClickAFocusedButton) {
  auto w = newWindow("Touches", 200, 100, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  auto b = addChild(w, newButton("OK"));
  struct Case {
    std::uint32_t key;
    std::uint16_t mod;
    bool handled;
  } cases[] = {{SDLK_RETURN, 0, true},  {SDLK_KP_ENTER, 0, true}, {SDLK_SPACE, SDL_KMOD_CTRL, true},
               {SDLK_ESCAPE, 0, false}, {SDLK_TAB, 0, false},     {'a', 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    GuiLock lock;
    // Called directly, so the button needs no focus here; the choice of the control that gets a
    // key is not covered. Space with Ctrl held still clicks, so modifiers do not make the button
    // decline.
    EXPECT_EQ(b->onKey(KeyInput{c.key, c.mod, true}), c.handled);
    std::vector<Event> events = takeRawEvents();
    // An assertion that stops the test, because events[0] is read next; a declined key must leave
    // no event at all.
    ASSERT_EQ(events.size(), c.handled ? 1u : 0u);
    if (c.handled) {
      EXPECT_EQ(events[0].kind, EventKind::Click);
      // A click by key is reported as one of the left button, so a handler need not tell the two
      // apart.
      EXPECT_EQ(events[0].button, MouseButton::Left);
      EXPECT_EQ(events[0].id, b->id);
      EXPECT_EQ(events[0].index, 0);
    }
  }
}

Color black() { return Color{0, 0, 0, 255}; }

// The rows are positional and begin with six bare booleans, so a change in the order of these
// fields silently changes the meaning of every case. The expected colour is a function because it
// depends on the theme each case builds.
struct FaceCase {
  bool mac, dark, emphasized, hovered, pressed, grayed;
  Color (*expected)(const Theme&);
};

TEST_F(ControlsTest, TheFaceFollowsTheStateInEveryTheme) {
  const FaceCase cases[] = {
      {false, false, false, false, false, false, [](const Theme& t) { return t.face; }},
      {false, true, false, true, false, false, [](const Theme& t) { return t.hover; }},
      {true, false, false, true, true, false, [](const Theme& t) { return t.pressed; }},
      // A press dragged off the button shows it at rest.
      {true, true, false, false, true, false, [](const Theme& t) { return t.face; }},
      {false, false, false, false, false, true, [](const Theme& t) { return mix(t.face, t.window, 0.5); }},
      {false, false, true, false, false, false, [](const Theme& t) { return t.accent; }},
      {true, false, true, true, false, false, [](const Theme& t) { return t.accentHover; }},
      {false, true, true, true, true, false, [](const Theme& t) { return mix(t.accent, black(), 0.15); }},
      {true, true, true, false, false, true, [](const Theme& t) { return mix(t.accent, t.window, 0.5); }},
  };
  for (const FaceCase& c : cases) {
    Theme t = bitmapTheme(c.mac, c.dark);
    SCOPED_TRACE(t.name + (c.emphasized ? " défaut" : "") + (c.hovered ? " survol" : "") + (c.pressed ? " appui" : "") +
                 (c.grayed ? " grisé" : ""));
    auto dp = drawingFor(t);
    Drawing& d = *dp;
    auto b = newButton("Bouton", c.emphasized, false);
    b->hovered = c.hovered;
    b->pressed = c.pressed;
    b->grayed = c.grayed;
    b->rect = {0, 0, 120, t.controlHeight};
    // SetUp empties the record only once per test, so every case must start its own.
    fills().clear();
    // The panel is drawn without the rest of the button: a caption painted afterwards could take
    // the last place, where the face is expected.
    drawPanel(d, t, *b, b->rect, c.emphasized);
    std::vector<Color> used = colorsUsed();
    ASSERT_FALSE(used.empty());
    EXPECT_EQ(used.back(), c.expected(t));  // the face is painted last
    // The border: darkened accent for the default, the outline that stands
    // out from any surface for the others, the quiet border when grayed.
    const Color border = c.emphasized ? mix(t.accent, black(), 0.1) : c.grayed ? t.border : t.outline;
    if (c.mac) {
      // Shadow, then border, then face.
      ASSERT_EQ(used.size(), 3u);
      EXPECT_EQ(used[0], t.shadow);
      EXPECT_EQ(used[1], border);
    } else {
      ASSERT_EQ(used.size(), 2u);  // a flat face, outlined
      EXPECT_EQ(used[0], border);
    }
  }
}

TEST_F(ControlsTest, ColourOptionsReplaceTheThemeColours) {
  Theme t = bitmapTheme(true);
  auto dp = drawingFor(t);
  Drawing& d = *dp;
  auto b = newButton("OK", true, false);
  b->rect = {0, 0, 100, 28};
  b->accentColor = rgb(10, 20, 30);
  b->borderColor = rgb(1, 2, 3);
  b->backgroundColor = rgb(200, 100, 50);
  // With all three options set, the background wins over the accent for the face and the border
  // colour over the darkened accent, so the accent option shows nowhere. The shadow still comes
  // from the theme.
  drawPanel(d, t, *b, b->rect, true);
  EXPECT_THAT(colorsUsed(), ElementsAre(t.shadow, rgb(1, 2, 3), rgb(200, 100, 50)));
  fills().clear();
  b->backgroundColor.reset();
  b->borderColor.reset();
  // With the other two unset, the accent option stands in for the theme's accent in both places:
  // as it is for the face, darkened for the border.
  drawPanel(d, t, *b, b->rect, true);
  EXPECT_THAT(colorsUsed(), ElementsAre(t.shadow, mix(rgb(10, 20, 30), black(), 0.1), rgb(10, 20, 30)));
}

TEST_F(ControlsTest, AFlatButtonShowsItsFaceOnlyWhenHoveredPressedOrFocused) {
  Theme t = bitmapTheme(false);
  auto dp = drawingFor(t);
  Drawing& d = *dp;
  auto b = newButton("Outil");
  b->flat = true;
  b->rect = {0, 0, 100, 34};
  b->draw(d, t);
  // Checks that the face colour is absent rather than that nothing was drawn, since other fills
  // are allowed at rest.
  EXPECT_THAT(colorsUsed(), Not(Contains(t.face)));
  fills().clear();
  b->focused = true;
  b->draw(d, t);
  EXPECT_THAT(colorsUsed(), Contains(t.face));
}

TEST_F(ControlsTest, AGrayedDefaultButtonWritesItsCaptionInTheDisabledColour) {
  Theme t = bitmapTheme(false);
  auto dp = drawingFor(t);
  Drawing& d = *dp;
  Color caption;
  // Bitmap text does not go through the fill calls, so it is recorded as an empty rectangle that
  // carries only the colour of the caption.
  SDL_RenderDebugText = [](SDL_Renderer*, float, float, const char*) {
    fills().push_back({currentColor(), SDL_FRect{0, 0, 0, 0}});
    return true;
  };
  auto captionOf = [&](const std::shared_ptr<Button>& b) {
    fills().clear();
    b->rect = {0, 0, 100, 34};
    b->draw(d, t);
    // Relies on the caption being the last thing drawn, and on the draw having recorded something,
    // as back() on an empty vector is undefined.
    return fills().back().color;
  };
  auto b = newButton("OK", true, false);
  EXPECT_EQ(captionOf(b), t.onAccent);
  b->color = rgb(9, 9, 9);
  EXPECT_EQ(captionOf(b), rgb(9, 9, 9));
  b->grayed = true;
  // The button's own colour is still set here, so being grayed has to win over it, just as that
  // colour won over the theme's onAccent.
  EXPECT_EQ(captionOf(b), t.disabled);
  EXPECT_EQ(captionOf(newButton("Annuler")), t.text);
  (void)caption;
}

}  // namespace
}  // namespace kbgui::testui
