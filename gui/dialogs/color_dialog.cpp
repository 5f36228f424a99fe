/*
 * Runs a modal colour chooser in which swatches, sliders, spins and a hex field all edit one
 * colour held in the dialog state. colorDialog builds the control tree under the GUI lock, stores
 * the ids of the controls it needs later, releases the lock and blocks in runModal. Meanwhile
 * colorEvent matches each Change event to a stored id, works out the new colour and has syncColor
 * push it back to the other controls. The small functions above them do the channel, HSV and hex
 * text conversions. The caller's colour is written only after the dialog ends with 1.
 */
#include "gui/dialogs/color_dialog.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "gui/app/api.h"
#include "gui/controls/color_preview.h"
#include "gui/controls/input.h"
#include "gui/controls/label.h"
#include "gui/controls/slider.h"
#include "gui/controls/spin.h"
#include "gui/controls/swatch_grid.h"
#include "gui/core/registry.h"

namespace kbgui {

namespace {

const char* const channelNames[4] = {"Rouge", "Vert", "Bleu", "Opacité"};

// The byte length of the White_Space code point that starts (or, with
// atEnd, ends) s at its edge; 0 when there is none.
std::size_t blankAt(const std::string& s, bool atEnd) {
  // UTF-8 byte sequences. No entry is a prefix or suffix of another, so the order of the table
  // does not affect the result.
  static const char* const blanks[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (const char* b : blanks) {
    std::string_view v(b);
    if (s.size() < v.size()) continue;
    // The size check above keeps the subtraction from wrapping when s is shorter than the blank.
    std::string_view edge(s.data() + (atEnd ? s.size() - v.size() : 0), v.size());
    if (edge == v) return v.size();
  }
  return 0;
}

}  // namespace

std::uint8_t channel(Color col, int i) {
  switch (i) {
    case 0: return col.r;
    case 1: return col.g;
    case 2: return col.b;
    default: return col.a;
  }
}

// Clamping comes before the narrowing cast, which would otherwise wrap: 300 gives 255 and not 44,
// and -1 gives 0.
Color withChannel(Color col, int i, std::int64_t v) {
  auto b = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
  switch (i) {
    case 0: col.r = b; break;
    case 1: col.g = b; break;
    case 2: col.b = b; break;
    default: col.a = b; break;
  }
  return col;
}

Color hsv(double h, double s, double v) {
  const double k = v * s;
  const double h6 = h / 60;
  const double x = k * (1 - std::fabs(std::fmod(h6, 2) - 1));
  double r = 0, g = 0, b = 0;
  // Converting a non-finite number to an integer is undefined, so such a hue goes straight to the
  // last arm; its x is NaN, which the lambda below turns into 0.
  long long sector = std::isfinite(h6) ? static_cast<long long>(std::trunc(std::fmod(h6, 6))) % 6 : 5;
  switch (sector) {
    case 0:
      r = k;
      g = x;
      break;
    case 1:
      r = x;
      g = k;
      break;
    case 2:
      g = k;
      b = x;
      break;
    case 3:
      g = x;
      b = k;
      break;
    case 4:
      r = x;
      b = k;
      break;
    default:
      r = k;
      b = x;
      break;
  }
  const double m = v - k;
  auto to = [&](double c) {
    double scaled = std::round((c + m) * 255);  // halves away from zero
    if (!std::isfinite(scaled)) return 0;
    // The clamp keeps the conversion to int defined for very large s or v.
    return static_cast<int>(std::clamp(scaled, -1.0, 256.0));
  };
  return rgb(to(r), to(g), to(b), 255);
}

std::vector<Color> basicColors() {
  std::vector<Color> out;
  for (int g : {0, 36, 72, 109, 145, 182, 218, 255}) out.push_back(rgb(g, g, g, 255));
  // Saturation and value of each row, from pale to full to dark. Hue 0 in the first row has k 0.25
  // and m 0.75, giving (255, 191, 191).
  const std::pair<double, double> rows[] = {{0.25, 1.0}, {0.55, 1.0}, {1.0, 1.0}, {1.0, 0.7}, {1.0, 0.45}};
  for (auto [s, v] : rows) {
    for (double h : {0, 30, 55, 120, 180, 210, 270, 320}) out.push_back(hsv(h, s, v));
  }
  return out;
}

// Each pass removes one code point until blankAt returns 0. A text made only of blanks ends empty,
// where no entry fits any more, so both loops stop.
std::string stripUnicodeBlanks(const std::string& text) {
  std::string s = text;
  while (std::size_t n = blankAt(s, false)) s.erase(0, n);
  while (std::size_t n = blankAt(s, true)) s.erase(s.size() - n);
  return s;
}

bool parseHexColor(const std::string& text, Color& out) {
  std::string s = stripUnicodeBlanks(text);
  // Sizes are in bytes and include the "#": 7 for "#1A2B3C", 9 with an opacity pair. On failure
  // out is left untouched.
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
  if (!std::all_of(s.begin() + 1, s.end(), [](char c) { return varno::hexDigit(c) >= 0; })) return false;
  out = hex(s);
  return true;
}

void syncColor(ColorDialogState& st, bool fromHex) {
  for (int i = 0; i < 4; ++i) {
    const double v = channel(st.color, i);
    api::setValueNum(st.sliders[i], v);
    api::setValueNum(st.spins[i], v);
  }
  // Skipped when the colour came from this field, so the text is not replaced while the user
  // types.
  if (!fromHex) api::setValue(st.hexEdit, hexOf(st.color));
  {
    GuiLock lock;
    // The cast gives null for a missing control as well as for one of another type, and the
    // preview is then skipped.
    if (auto* p = dynamic_cast<ColorPreview*>(control(st.preview).get())) {
      p->current = st.color;
      markDirty(p);
    }
  }
  wakeUI();
}

bool colorEvent(DialogState& base, Event& ev) {
  auto& st = static_cast<ColorDialogState&>(base);
  if (ev.kind != EventKind::Change) return false;
  if (ev.id == st.grid) {
    Color c;
    // A swatch reports its colour as hex text; text that does not parse is consumed without
    // changing anything.
    if (!parseHexColor(ev.text, c)) return true;
    st.color = withAlpha(c, st.color.a);  // the swatch keeps the opacity
    syncColor(st, false);
    return true;
  }
  if (ev.id == st.hexEdit) {
    Color c;
    // Half-typed text such as "#12" does not parse: the last good colour stays and the event still
    // counts as handled.
    if (parseHexColor(ev.text, c)) {
      st.color = c;
      syncColor(st, true);
    }
    return true;
  }
  for (int i = 0; i < 4; ++i) {
    if (ev.id == st.sliders[i] || ev.id == st.spins[i]) {
      // Rounded halves away from zero; NaN reads as 0 and anything out of
      // 0..255 (infinities included) is clamped before the conversion.
      double v = std::round(api::valueNum(ev.id));
      if (std::isnan(v)) v = 0;
      const auto n = static_cast<std::int64_t>(std::clamp(v, -1.0, 256.0));
      // withChannel finishes the clamp: 255.5 rounds to 256 and is stored as 255.
      st.color = withChannel(st.color, i, n);
      syncColor(st, false);
      return true;
    }
  }
  return false;
}

int colorDialog(Color& col, const std::string& title) {
  if (!canBlock()) return 2;
  auto st = std::make_shared<ColorDialogState>();
  st->color = col;
  st->handler = colorEvent;
  {
    GuiLock lock;
    auto w = newDialogWindow(st, title, 600, 380);
    addButtonRow(*st, w, {{"Annuler", dialogCancel}, {"OK", dialogAccept}});

    auto left = newSupercontrol(LayoutKind::LayoutVertical, -1);
    left->dock = DockSide::DockLeft;
    addChild(w, left);
    addChild(left, newLabel("Couleurs de base", TextAlign::Left, false));
    auto grid = newSwatchGrid(basicColors());
    grid->stretch = false;
    st->grid = addChild(left, grid)->id;

    auto right = newSupercontrol(LayoutKind::LayoutVertical, -1);
    right->dock = DockSide::DockFill;
    addChild(w, right);
    // Both halves begin with the same colour; syncColor changes only the current one, so the
    // starting colour stays visible for comparison.
    auto preview = newColorPreview(col, col);
    preview->stretch = false;
    st->preview = addChild(right, preview)->id;
    for (int i = 0; i < 4; ++i) {
      auto row = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
      addChild(right, row);
      auto label = newLabel(channelNames[i], TextAlign::Left, false);
      label->requestedWidth = 80;
      addChild(row, label);
      auto slider = newSlider(channel(col, i), 0, 255, 1, false);
      slider->grow = 1.0;
      // A small preferred width that the grow weight widens: at its own
      // preferred width the row would push the Spin past the window edge.
      slider->requestedWidth = 100;
      st->sliders[i] = addChild(row, slider)->id;
      auto spin = newSpin(channel(col, i), 0, 255, 1);
      spin->requestedWidth = 80;
      st->spins[i] = addChild(row, spin)->id;
    }
    auto hexRow = newSupercontrol(LayoutKind::LayoutHorizontal, -1);
    addChild(right, hexRow);
    auto hexLabel = newLabel("Hex", TextAlign::Left, false);
    hexLabel->requestedWidth = 80;
    addChild(hexRow, hexLabel);
    auto field = newEdit(hexOf(col), InputKind::ikText, false, "");
    field->requestedWidth = 140;
    st->hexEdit = addChild(hexRow, field)->id;
  }
  // The GUI lock is released by now. syncColor takes it while handling events, so waiting here
  // with it held would block the dialog.
  int r = runModal(st);
  if (r != 1) return 2;
  // A handler may still be finishing; its mutex keeps this read from meeting a write of the
  // colour.
  std::lock_guard<std::mutex> serial(st->handlerMutex);
  col = st->color;
  return 1;
}

}  // namespace kbgui
