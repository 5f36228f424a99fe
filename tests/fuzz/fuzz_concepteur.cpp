// The report designer's canvas and palette on hostile designs: any design
// text the reader accepts is drawn (the recording SDL fake, recording off,
// under a window-sized clip) and edited by a script of presses, moves,
// releases, keys, palette clicks and drops taken from the input's first
// bytes, with a redraw after every step. Numbers such as 1e308, "inf" or
// negative margins must not hang a redraw (libFuzzer's timeout catches a
// loop sized by them), crash, or leave the selection pointing at an item
// that no band holds once a gesture has found it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/core/registry.h"
#include "reports/design_file.h"
#include "reports/design_props.h"
#include "studio/reportdesigner/canvas.h"
#include "studio/reportdesigner/interaction.h"
#include "studio/reportdesigner/palette.h"
#include "tests/gui/harness/fake_sdl.h"

using namespace varno;
using kbgui::MouseAction;
using kbgui::MouseButton;

namespace {

constexpr size_t kScript = 48;  // 16 steps of three bytes

kbgui::fake::FakeSdl& fakeSdl() {
  static kbgui::fake::FakeSdl* sdl = [] {
    auto* s = new kbgui::fake::FakeSdl;
    s->recording = false;
    return s;
  }();
  return *sdl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kScript) return 0;
  fakeSdl();
  const std::string_view text(reinterpret_cast<const char*>(data) + kScript, size - kScript);
  ReportDesignP design;
  try {
    design = parseReportCode(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (!design) return 0;
  // Pictures have their own fuzzer; a path here could name any file.
  for (const auto& b : design->bands)
    for (const auto& it : b->items) setProp(*it, "chemin", "");
  kbgui::GuiLock hold;
  kbgui::Theme theme = kbgui::themeLinux(false);
  theme.fonts.clear();
  kbgui::Drawing d(nullptr);
  d.configure(theme);
  auto canvas = newReportCanvas(design, "");
  canvas->rect = {0, 0, 800, 600};
  canvas->zoom = 1.5 + (data[0] % 14) * 0.5;
  auto palette = newReportPalette(canvas);
  palette->rect = {800, 0, 190, 360};
  auto redraw = [&] {
    d.pushClip({0, 0, 1000, 600});
    canvas->draw(d, theme);
    palette->draw(d, theme);
    d.popClip();
  };
  redraw();
  static const std::uint32_t kKeys[] = {8, 27, 127, 1073741903, 1073741904, 1073741905, 1073741906, 'a'};
  for (size_t i = 1; i + 2 < kScript; i += 3) {
    const uint8_t op = data[i];
    const double x = data[i + 1] * 4.0, y = data[i + 2] * 2.5;
    switch (op % 8) {
      case 0:
        canvas->onMouse({MouseAction::Down, x, y, (op & 8) ? MouseButton::Right : MouseButton::Left, 1, 0});
        break;
      case 1: canvas->onMouse({MouseAction::Move, x, y, MouseButton::None, 0, 0}); break;
      case 2: canvas->onMouse({MouseAction::Up, x, y, MouseButton::Left, 1, 0}); break;
      case 3: canvas->onKey({kKeys[data[i + 1] % 8], static_cast<std::uint16_t>(op & 0x10 ? 1 : 0), false}); break;
      case 4: {  // a palette click on a row
        const double ry = 4 + (data[i + 1] % 13) * 32 + 16;
        palette->onMouse({MouseAction::Down, 880, ry, MouseButton::Left, 1, 0});
        palette->pressed = true;
        palette->onMouse({MouseAction::Up, 880, ry, MouseButton::Left, 1, 0});
        palette->pressed = false;
        break;
      }
      case 5: {  // a palette drag onto the canvas
        const double ry = 4 + (data[i + 1] % 13) * 32 + 16;
        palette->onMouse({MouseAction::Down, 880, ry, MouseButton::Left, 1, 0});
        palette->pressed = true;
        palette->onMouse({MouseAction::Move, x / 2, y, MouseButton::None, 0, 0});
        redraw();
        palette->onMouse({MouseAction::Up, x / 2, y, MouseButton::Left, 1, 0});
        palette->pressed = false;
        break;
      }
      case 6: deleteSelected(*canvas); break;
      case 7:  // a program removes a band between two events
        if (!design->bands.empty()) design->bands.erase(design->bands.begin() + (data[i + 1] % design->bands.size()));
        break;
    }
    redraw();
    if (canvas->selKind > 2) std::abort();
  }
  releaseCaches(*canvas);
  d.dispose();
  return 0;
}
