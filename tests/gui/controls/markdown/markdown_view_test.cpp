// The Markdown view as the UI loop drives it: draws on a recording fake of
// SDL with the fallback metrics (16 px a character and a line), then mouse,
// wheel and key input through its virtual operations, with its events
// caught by the window's direct hook.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/controls/markdown/markdown_view.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/controls/markdown/no_font_theme.h"

namespace kbgui::markdown {
namespace {

std::string longDocument(int paragraphs) {
  std::string s;
  for (int i = 0; i < paragraphs; ++i) s += "Paragraphe " + std::to_string(i) + "\n\n";
  return s;
}

// A window holding one view at (0, 0, 300, 200), drawn on the fake.
class MarkdownView : public ::testing::Test {
 protected:
  void SetUp() override {
    sdlWindow = SDL_CreateWindow("md", 400, 300, 0);
    drawing = newDrawing(SDL_CreateRenderer(sdlWindow, nullptr));
    window = newWindow("md", 400, 300, nullptr, theme, LayoutKind::LayoutAbsolute);
    window->directEvents = true;
    directEventHook = [this](const Event& ev) { events.push_back(ev); };
  }
  void TearDown() override { directEventHook = nullptr; }

  std::shared_ptr<Markdown> make(const std::string& source) {
    auto v = addChild(window, newMarkdownView(source));
    v->rect = Rect{0, 0, 300, 200};
    return v;
  }
  void draw(Markdown& v) {
    GuiLock hold;
    v.draw(*drawing, theme);
  }
  static MouseInput mouse(MouseAction action, double x, double y, MouseButton b = MouseButton::Left) {
    MouseInput m;
    m.action = action;
    m.x = x;
    m.y = y;
    m.button = action == MouseAction::Move ? MouseButton::None : b;
    m.clicks = action == MouseAction::Move ? 0 : 1;
    return m;
  }

  fake::FakeSdl fake;
  Theme theme = noFontTheme();
  SDL_Window* sdlWindow = nullptr;
  std::shared_ptr<Drawing> drawing;
  std::shared_ptr<Window> window;
  std::vector<Event> events;
};

TEST_F(MarkdownView, LinksGiveSelectionEventsAndThePointer) {
  // Viewport from (1, 1); content 278 wide. "voir" at 10, "le" at 90,
  // "site" at 138, "ici" at 218, all 16 high at y 10.
  auto v = make("voir [le site](https://exemple.fr/a) ici");
  draw(*v);
  struct Click {
    double x, y;
    const char* url;
  };
  for (const Click& c : std::vector<Click>{{1 + 95, 1 + 15, "https://exemple.fr/a"},
                                           {1 + 140, 1 + 10, "https://exemple.fr/a"},
                                           {1 + 125, 1 + 15, ""},  // the space between the link's words
                                           {1 + 20, 1 + 15, ""},
                                           {1 + 95, 1 + 26, ""}}) {
    events.clear();
    v->onMouse(mouse(MouseAction::Down, c.x, c.y));
    v->onMouse(mouse(MouseAction::Up, c.x, c.y));
    EXPECT_EQ(v->mouseCursor(c.x, c.y), *c.url ? 11 : 0) << c.x;
    if (*c.url) {
      ASSERT_EQ(events.size(), 1u) << c.x;
      EXPECT_EQ(events[0].kind, EventKind::Selection);
      EXPECT_EQ(events[0].index, 0);
      EXPECT_EQ(events[0].text, c.url);
      EXPECT_EQ(events[0].id, v->id);
    } else {
      EXPECT_TRUE(events.empty()) << c.x;
    }
  }
  // Only the left button follows links; a double click counts too.
  events.clear();
  v->onMouse(mouse(MouseAction::Down, 96, 16, MouseButton::Right));
  EXPECT_TRUE(events.empty());
  MouseInput twice = mouse(MouseAction::Down, 96, 16);
  twice.clicks = 2;
  v->onMouse(twice);
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(MarkdownView, LinksFarDownAfterScrolling) {
  // The last paragraph is a link; at the end of the document it sits
  // 26 px above the viewport's bottom (16 high, inset 10 below).
  auto v = make(longDocument(40) + "[fin](#fin)");
  scrollToEnd(*v);
  draw(*v);
  ASSERT_GT(v->scroll, 500);
  EXPECT_EQ(v->linkAt(1 + 15, 199 - 26 + 8), "#fin");
  EXPECT_EQ(v->linkAt(1 + 15, 199 - 26 - 8), "");
  v->onMouse(mouse(MouseAction::Down, 1 + 15, 199 - 26 + 8));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "#fin");
  // Scrolled back to the top, the same point is plain text.
  scrollTo(*v, 0);
  draw(*v);
  EXPECT_EQ(v->linkAt(1 + 15, 199 - 26 + 8), "");
}

TEST_F(MarkdownView, CtrlCCopiesTheSource) {
  auto v = make("# Titre\n\ntexte *vif*");
  EXPECT_TRUE(v->onKey(KeyInput{SDLK_C, SDL_KMOD_RCTRL, false}));
  EXPECT_EQ(fake.clipboard, "# Titre\n\ntexte *vif*");
  EXPECT_FALSE(v->onKey(KeyInput{SDLK_C, 0, false}));

  fake.clipboard = "avant";
  auto empty = make("");
  EXPECT_TRUE(empty->onKey(KeyInput{SDLK_C, SDL_KMOD_LCTRL, false}));
  EXPECT_EQ(fake.clipboard, "avant");
  EXPECT_FALSE(empty->onKey(KeyInput{SDLK_A, 0, false}));
}

TEST_F(MarkdownView, LayoutRunsOnlyWhenItsKeyChanges) {
  auto shortDoc = make("court");
  draw(*shortDoc);
  draw(*shortDoc);
  EXPECT_EQ(shortDoc->layoutCount, 1u);

  auto v = make("# T\n\n" + longDocument(30));
  draw(*v);
  EXPECT_EQ(v->layoutCount, 2u);  // overflows: again 14 px narrower
  // The second layout stands: the heading's rule is 298 - 14 - 20 wide.
  ASSERT_EQ(v->items[1].kind, itemFill);
  EXPECT_EQ(v->items[1].w, 264);
  draw(*v);
  EXPECT_EQ(v->layoutCount, 2u);
  v->rect.w = 280;
  draw(*v);
  EXPECT_EQ(v->layoutCount, 4u);
  appendMarkdown(*v, "encore");
  draw(*v);
  EXPECT_EQ(v->layoutCount, 6u);
  Theme bigger = theme;
  bigger.fontSize += 1;  // reopens the fonts, so lays out again
  {
    GuiLock hold;
    v->draw(*drawing, bigger);
  }
  EXPECT_EQ(v->layoutCount, 8u);
}

TEST_F(MarkdownView, WheelAndKeysScroll) {
  auto shortDoc = make("court");
  draw(*shortDoc);
  EXPECT_FALSE(shortDoc->onWheel(0, -1));
  EXPECT_EQ(shortDoc->scroll, 0);

  auto v = make(longDocument(30));
  draw(*v);
  const double step = 20;  // 1.25 x 16
  EXPECT_EQ(v->lineStep(), step);
  EXPECT_TRUE(v->onWheel(0, -1));  // towards the user: down the page
  EXPECT_EQ(v->scroll, 3 * step);
  EXPECT_TRUE(v->onWheel(0, 2));
  EXPECT_EQ(v->scroll, 0);
  v->scroll = 100;
  v->onWheel(0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(v->scroll, 0);  // never a scroll offset that is not a number

  struct KeyCase {
    SDL_Keycode key;
    double before, after;
  };
  const double end = v->maxScroll();
  ASSERT_GT(end, 300);
  for (const KeyCase& k : std::vector<KeyCase>{{SDLK_END, 0, end},
                                               {SDLK_HOME, 100, 0},
                                               {SDLK_PAGEDOWN, 0, 0.9 * 198},
                                               {SDLK_PAGEUP, 100, 0},
                                               {SDLK_DOWN, 0, step},
                                               {SDLK_UP, 100, 100 - step},
                                               {SDLK_DOWN, end, end}}) {
    v->scroll = k.before;
    EXPECT_TRUE(v->onKey(KeyInput{k.key, 0, false})) << k.key;
    EXPECT_DOUBLE_EQ(v->scroll, k.after) << k.key;
  }
}

TEST_F(MarkdownView, ScrollBarClickAndDrag) {
  auto v = make(longDocument(30));
  draw(*v);
  ASSERT_TRUE(v->overflows());
  const Rect track = v->barTrack();
  EXPECT_EQ(track, (Rect{287, 3, 10, 194}));
  const Rect thumb = v->barThumb();
  EXPECT_EQ(thumb.y, 3);

  // A press on the track below the thumb centres the thumb on the pointer
  // and starts a drag; 3 px left of the track still counts.
  v->onMouse(mouse(MouseAction::Down, 285, 150));
  EXPECT_TRUE(v->dragging);
  const double range = track.h - thumb.h;
  EXPECT_NEAR(v->scroll, (150 - thumb.h / 2 - 3) / range * v->maxScroll(), 1e-9);
  EXPECT_NEAR(v->barThumb().y + thumb.h / 2, 150, 1e-9);

  v->onMouse(mouse(MouseAction::Move, 200, 400));  // dragging follows the pointer anywhere
  EXPECT_EQ(v->scroll, v->maxScroll());
  v->onMouse(mouse(MouseAction::Up, 200, 400, MouseButton::Right));  // any button ends it
  EXPECT_FALSE(v->dragging);
  v->onMouse(mouse(MouseAction::Move, 290, 20));
  EXPECT_EQ(v->scroll, v->maxScroll());
  EXPECT_TRUE(v->barHover);

  // A press on the thumb keeps its grab point.
  v->onMouse(mouse(MouseAction::Down, 290, v->barThumb().y + 5));
  EXPECT_EQ(v->grabOffset, 5);
  EXPECT_EQ(v->scroll, v->maxScroll());
}

TEST_F(MarkdownView, AppendAndScrollOperations) {
  struct AppendCase {
    const char* before;
    const char* text;
    const char* after;
  };
  for (const auto& c : std::vector<AppendCase>{{"a", "b", "a\nb"}, {"", "b", "b"}, {"a\n", "b", "a\nb"}}) {
    auto v = make(c.before);
    appendMarkdown(*v, c.text);
    EXPECT_EQ(v->valueText(), c.after);
  }

  auto v = make(longDocument(30));
  draw(*v);
  scrollTo(*v, 50);
  appendMarkdown(*v, longDocument(5));
  draw(*v);
  EXPECT_EQ(scrollPosition(*v), 50);  // an append alone keeps the offset

  scrollToEnd(*v);
  appendMarkdown(*v, longDocument(5));
  draw(*v);
  EXPECT_EQ(scrollPosition(*v), v->maxScroll());
  const double endBefore = v->maxScroll();
  appendMarkdown(*v, longDocument(5));
  draw(*v);  // the end was asked for once, not for every draw
  EXPECT_EQ(scrollPosition(*v), endBefore);

  scrollToEnd(*v);
  scrollTo(*v, 10);  // a later scrollTo cancels it
  draw(*v);
  EXPECT_EQ(scrollPosition(*v), 10);

  for (double bad : {std::numeric_limits<double>::quiet_NaN(), -5.0, -std::numeric_limits<double>::infinity()}) {
    scrollTo(*v, bad);
    EXPECT_EQ(scrollPosition(*v), 0) << bad;
  }
  scrollTo(*v, 1e12);
  draw(*v);
  EXPECT_EQ(scrollPosition(*v), v->maxScroll());

  scrollToEnd(*v);
  v->setValueText("court");
  EXPECT_FALSE(v->pendingEnd);
  EXPECT_EQ(v->scroll, 0);
  EXPECT_TRUE(v->layoutKey.empty());
}

TEST_F(MarkdownView, PlainOperations) {
  auto v = make("x");
  EXPECT_EQ(v->typeName(), "Markdown");
  EXPECT_TRUE(v->focusable);
  EXPECT_EQ(v->text, "");
  EXPECT_EQ(v->preferredSize(*drawing, theme), (Size{220, 4 * theme.rowHeight + 10}));
}

}  // namespace
}  // namespace kbgui::markdown
