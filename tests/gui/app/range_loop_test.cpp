// The range and container controls inside the UI loop's own steps, on the
// fake SDL and its clock: an Image's texture goes before its window's
// renderer, and an overlay Panel keeps the window drawing frames only
// while its bars show or fade.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/app/loop.h"
#include "gui/controls/image.h"
#include "gui/controls/panel.h"
#include "ui_fixture.h"

namespace kbgui::testui {
namespace {

class RangeLoopTest : public UiTest {};

std::shared_ptr<Window> window(const std::string& title) {
  Theme t = themeLinux(false);
  t.fonts.clear();
  return newWindow(title, 300, 200, nullptr, t, LayoutKind::LayoutVertical);
}

std::size_t lineOf(const std::vector<std::string>& log, const std::string& prefix) {
  auto it = std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return static_cast<std::size_t>(it - log.begin());
}

TEST_F(RangeLoopTest, AnImageTextureGoesBeforeItsRenderer) {
  const std::string picture = sdl().bmpFile("a.bmp", 40, 30);
  auto w = window("Image");
  auto img = addChild(w, newImage(picture, ImageFit::FitNatural));
  realizeAndDestroyWindows();
  GuiLock lock;
  drawWindow(*w);
  ASSERT_NE(img->texture, nullptr);
  SDL_Texture* tex = img->texture;
  sdl().clearLog();
  destroyWindow(*w);
  EXPECT_TRUE(sdl().textureOf(tex)->destroyed);
  EXPECT_LT(lineOf(sdl().log, "SDL_DestroyTexture"), lineOf(sdl().log, "SDL_DestroyRenderer"));
  EXPECT_EQ(img->texture, nullptr);
}

TEST_F(RangeLoopTest, OverlayBarsCostFramesOnlyUntilTheyHaveFaded) {
  auto w = window("Panneau");
  auto p = addChild(w, newPanel(LayoutKind::LayoutVertical, PanelBarMode::BarsOverlay, 1, 0, 0));
  p->grow = 1;
  auto content = newContainer(LayoutKind::LayoutAbsolute, 1, 0, 0);
  content->requestedHeight = 2000;
  addChild(std::static_pointer_cast<Supercontrol>(p), content);
  realizeAndDestroyWindows();
  GuiLock lock;
  drawWindow(*w);
  EXPECT_FALSE(w->dirty);  // never scrolled: no bar, no frame
  sdl().ticks = 5000;
  ASSERT_TRUE(p->onWheel(0, -1));
  struct Step {
    std::uint64_t at;
    bool again;
  } steps[] = {{5016, true}, {5900, true}, {6100, true}, {6249, true}, {6250, false}};
  for (const Step& s : steps) {
    sdl().ticks = s.at;
    drawWindow(*w);
    EXPECT_EQ(w->dirty, s.again) << s.at;
  }
  // A pointer resting on the bar keeps it, and the frames, coming.
  sdl().ticks = 20000;
  p->hovered = true;
  p->hoverVBar = true;
  drawWindow(*w);
  EXPECT_TRUE(w->dirty);
}

}  // namespace
}  // namespace kbgui::testui
