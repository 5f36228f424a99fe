// The theme of the Markdown tests that lay out with the fallback metrics:
// no font file opens, so every slot is 16 px high and text 16 px a
// character, whatever fonts the machine has.
#pragma once

#include "gui/core/colors_themes.h"

namespace kbgui::markdown {

inline Theme noFontTheme() {
  Theme t = themeLinux(false);
  t.fonts = {"/nonexistent/kbvarno-no-font.ttf"};
  return t;
}

}  // namespace kbgui::markdown
