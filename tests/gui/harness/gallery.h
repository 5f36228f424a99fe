// What the offscreen galleries share: the font they draw with, the themes
// they are drawn in (by the names their screenshots carry), and placing a
// control at a given spot of a window with the absolute layout.
#pragma once

#include <memory>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/control.h"
#include "gui/core/registry.h"

namespace kbgui::harness {

inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct NamedTheme {
  const char* name;
  Theme theme;
};

// Linux and macOS, each light and dark.
inline std::vector<NamedTheme> fourThemes() {
  return {{"linux", themeLinux(false)},
          {"linux_sombre", themeLinux(true)},
          {"macos", themeMacOS(false)},
          {"macos_sombre", themeMacOS(true)}};
}

// Adds c to w at (x, y), `width` wide and `height` high (0: as high as it
// asks to be); gives c back for further settings.
template <typename T>
std::shared_ptr<T> at(const std::shared_ptr<Window>& w, std::shared_ptr<T> c, double x, double y, double width,
                      double height = 0) {
  c->requestedX = x;
  c->requestedY = y;
  c->requestedWidth = width;
  c->requestedHeight = height;
  return addChild(w, c);
}

}  // namespace kbgui::harness
