// A real window drawn by the GUI core, for the tests under Xvfb: a form of
// focusable cells in nested boxes. A left click focuses the cell under the
// pointer, Tab and Shift+Tab move the focus, Escape or closing the window
// ends it. It prints "pret" once the first frame is shown and "focus NAME"
// at each focus change, so that the driving script knows when to look.
//
// This is a minimal loop of its own for the harness; the toolkit's UI loop
// is not used here.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/core/control.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/offscreen.h"

using namespace kbgui;

namespace {

class Cell : public Control {
 public:
  explicit Cell(const std::string& label) : Control(label) {
    name = label;
    focusable = true;
  }
  Size preferredSize(Drawing& d, const Theme& t) override { return {d.textWidth(text) + 32, t.controlHeight}; }
  void draw(Drawing& d, const Theme& t) override {
    const double r = radiusOf(*this, t);
    d.fillRoundRect(rect, focused ? t.selection : t.face, r);
    d.strokeRoundRect(rect, focused ? t.accent : t.border, r, t.borderWidth);
    d.textIn(rect, text, focused ? t.selectionText : textColor(*this, t), TextAlign::Center, 4);
    if (focused) d.drawFocus(t, rect, r);
  }
};

std::shared_ptr<Window> buildForm(const Theme& theme) {
  auto w = newWindow("Démo kbgui", 420, 240, nullptr, theme, LayoutKind::LayoutVertical);
  auto row = addChild(w, newSupercontrol(LayoutKind::LayoutHorizontal, 12));
  for (const char* label : {"Un", "Deux", "Trois"}) addChild(row, std::make_shared<Cell>(label));
  auto grid = addChild(w, newContainer(LayoutKind::LayoutGrid, 2, 0, 12));
  grid->grow = 1;
  for (const char* label : {"Quatre", "Cinq", "Six", "Sept"}) {
    addChild(grid, std::make_shared<Cell>(label));
  }
  return w;
}

}  // namespace

int main() {
  setenv("KBGUI_PATH", harness::linosParent().c_str(), 1);
  if (std::string e = tryLoadSdl3(); !e.empty()) {
    std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "kbgui: SDL_Init échec: %s\n", SDL_GetError());
    return 1;
  }
  if (!TTF_Init()) std::fputs("kbgui: TTF_Init échec, utilisation d'une police bitmap\n", stderr);
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  auto w = buildForm(theme);
  w->sdlWindow = SDL_CreateWindow(w->title.c_str(), w->width, w->height, 0);
  if (!w->sdlWindow) {
    std::fprintf(stderr, "kbgui: impossible de créer la fenêtre: %s\n", SDL_GetError());
    return 1;
  }
  w->renderer = SDL_CreateRenderer(w->sdlWindow, nullptr);
  SDL_SetRenderDrawBlendMode(w->renderer, SDL_BLENDMODE_BLEND);
  w->windowId = SDL_GetWindowID(w->sdlWindow);
  w->drawing = newDrawing(w->renderer);

  bool running = true, shown = false;
  std::string lastFocus;
  const std::uint64_t deadline = SDL_GetTicks() + 60000;
  while (running && SDL_GetTicks() < deadline) {
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, 16)) {
      do {
        GuiLock hold;
        switch (ev.type) {
          case SDL_EVENT_QUIT:
          case SDL_EVENT_WINDOW_CLOSE_REQUESTED: running = false; break;
          case SDL_EVENT_MOUSE_BUTTON_DOWN: {
            if (ev.button.button != SDL_BUTTON_LEFT) break;
            auto c = controlAt(w->root, ev.button.x, ev.button.y);
            while (c && !c->focusable) c = c->parent;
            if (c && isActive(*c)) setFocusInternal(w, c);
            break;
          }
          case SDL_EVENT_KEY_DOWN:
            if (ev.key.key == SDLK_ESCAPE) running = false;
            if (ev.key.key == SDLK_TAB) focusNext(w, (ev.key.mod & SDL_KMOD_SHIFT) ? -1 : 1);
            break;
          default: break;
        }
        w->dirty = true;
      } while (SDL_PollEvent(&ev));
    }
    {
      GuiLock hold;
      Drawing& d = *w->drawing;
      d.configure(w->theme);
      SDL_GetWindowSize(w->sdlWindow, &w->width, &w->height);
      layoutControl(*w->root, {0, 0, double(w->width), double(w->height)}, d, w->theme);
      d.clearWith(w->theme.window);
      drawTree(*w->root, d, w->theme);
      SDL_RenderPresent(w->renderer);
      const std::string focus = w->focusedControl ? w->focusedControl->name : "";
      if (!shown) {
        std::printf("pret\n");
        shown = true;
      }
      if (focus != lastFocus) {
        // Printed after the frame that shows it has been presented.
        std::printf("focus %s\n", focus.c_str());
        lastFocus = focus;
      }
      std::fflush(stdout);
    }
  }
  w->drawing->dispose();
  SDL_DestroyRenderer(w->renderer);
  SDL_DestroyWindow(w->sdlWindow);
  SDL_Quit();
  return 0;
}
