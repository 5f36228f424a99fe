// What a draw wrote, read back from the recording SDL fake: the texts in
// the order they were rendered (the text cache is emptied first, so a text
// drawn once per frame is rendered once) and the filled rectangles.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "gui/core/control.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui::testctl {

// Draws c once on d and gives the texts rendered, in order.
inline std::vector<std::string> drawnTexts(fake::FakeSdl& sdl, Control& c, Drawing& d, const Theme& theme) {
  d.clearCache();
  sdl.clearLog();
  c.draw(d, theme);
  std::vector<std::string> out;
  const std::string prefix = "TTF_RenderText_Blended ";
  for (const std::string& line : sdl.calls("TTF_RenderText_Blended")) {
    // The text, then the four colour bytes.
    std::string rest = line.substr(prefix.size());
    for (int i = 0; i < 4; ++i) rest = rest.substr(0, rest.rfind(' '));
    out.push_back(rest);
  }
  return out;
}

inline bool contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

}  // namespace kbgui::testctl
