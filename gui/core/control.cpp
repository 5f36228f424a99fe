/*
 * Gives the three base classes their default behaviour and holds the helpers that controls share
 * for state, colour and number text. The defaults leave a bare control inert: it draws nothing and
 * refuses keys and the wheel, so a derived class overrides just what it uses. newWindow builds a
 * window and its root, attaches both and lists the window under the GUI lock, then wakes the UI
 * loop. The state helpers answer by climbing the parent links from a control.
 */
#include "gui/core/control.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/core/registry.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Control

void initControl(Control& c, const std::string& text) {
  c.text = text;
  // The field defaults are false, so without this a new control would be neither shown nor hit.
  c.visible = true;
  c.grayed = false;
  c.stretch = true;
}

Control::Control(const std::string& text) { initControl(*this, text); }

void Control::onAttach(Window*) {}
void Control::draw(Drawing&, const Theme&) {}
Size Control::preferredSize(Drawing&, const Theme& theme) { return {100, theme.controlHeight}; }
void Control::onMouse(const MouseInput&) {}
bool Control::onKey(KeyInput) { return false; }
void Control::onText(const std::string&) {}
bool Control::onWheel(double, double) { return false; }
void Control::onFocus(bool) {}
bool Control::acceptsText() { return false; }
bool Control::acceptsTab() { return false; }
int Control::mouseCursor(double, double) { return 0; }
std::string Control::valueText() { return text; }
void Control::setValueText(const std::string& s) { text = s; }

// Goes through the virtual valueText, so a control that overrides the text pair gets numbers that
// agree with it.
double Control::valueNum() {
  double v = 0;
  return readDecimal(stripAsciiBlanks(valueText()), v) ? v : 0;
}

// formatNumber keeps three decimals, so setting 0.12345 stores 0.123 in a plain control and
// valueNum reads that back.
void Control::setValueNum(double v) { setValueText(formatNumber(v)); }
std::string Control::typeName() { return "Control"; }
bool Control::isDefaultButton() { return false; }
bool Control::isCancelButton() { return false; }
HitInfo Control::hitInfo(double, double) { return {}; }

void Control::onPopupChoice(int index, const std::string& choice) {
  emit(this, {.kind = EventKind::Selection, .index = index + 1, .text = choice});
}

// ---------------------------------------------------------------------------
// Supercontrol (the layout operations are in layout.cpp)

Supercontrol::Supercontrol(LayoutKind layout_, int columns_, double margin_, double spacing_)
    : Control(std::string()), layout(layout_), columns(columns_), margin(margin_), spacing(spacing_) {}

bool Supercontrol::hitChildren(double, double) { return true; }
void Supercontrol::drawOverlay(Drawing&, const Theme&) {}
void Supercontrol::onDescendantFocus(Control&) {}
std::string Supercontrol::typeName() { return "Supercontrol"; }

std::shared_ptr<Supercontrol> newContainer(LayoutKind layout, int columns, double margin, double spacing) {
  return std::make_shared<Supercontrol>(layout, columns, margin, spacing);
}

std::shared_ptr<Supercontrol> newSupercontrol(LayoutKind layout, double spacing) {
  return newContainer(layout, 2, 0, spacing);
}

// ---------------------------------------------------------------------------
// Window

Window::Window(const std::string& title_, int width_, int height_, EventHandler handler_, const Theme& theme_)
    : Control(title_), title(title_), width(width_), height(height_), handler(std::move(handler_)), theme(theme_) {}

std::string Window::typeName() { return "Window"; }

int windowSide(std::int64_t side) {
  // Clamped while still 64 bits wide: 4294967297 gives 8192, where narrowing first would give 1.
  // Negative sides within int pass unchanged.
  return static_cast<int>(std::clamp<std::int64_t>(side, std::numeric_limits<int>::min(), maxWindowSide));
}

std::shared_ptr<Window> newWindow(const std::string& title, int width, int height, EventHandler handler,
                                  const Theme& theme, LayoutKind layout) {
  auto w = std::make_shared<Window>(title, windowSide(width), windowSide(height), std::move(handler), theme);
  w->root = newContainer(layout, 2, -1, -1);
  {
    // One hold covers both attaches and the listing, so whoever takes the lock next finds the
    // window in the list with its root already attached. It ends before wakeUI.
    GuiLock hold;
    attach(w, w);
    attach(w->root, w);
    windowList().push_back(w);
  }
  wakeUI();
  return w;
}

// ---------------------------------------------------------------------------
// Helpers for drawing controls

double radiusOf(const Control& c, const Theme& theme) { return c.radius ? *c.radius : theme.radius; }

bool isGrayed(const Control& c) {
  // The climb ends at a window's root, whose parent is nil, so the Window's own flags are not
  // consulted.
  for (const Control* p = &c; p; p = p->parent.get()) {
    if (p->grayed) return true;
  }
  return false;
}

// The one walk of the rules of an active control, so that those taking any
// input and those taking only what leaves a value alone cannot drift apart.
namespace {
bool activeUpward(const Control& c, bool readOnlyRefuses) {
  for (const Control* p = &c; p; p = p->parent.get()) {
    if (!p->visible || p->grayed || (readOnlyRefuses && p->readOnly)) return false;
  }
  return true;
}
}  // namespace

bool isActive(const Control& c) { return activeUpward(c, true); }

bool isActiveEvenReadOnly(const Control& c) { return activeUpward(c, false); }

Color textColor(const Control& c, const Theme& theme) {
  if (isGrayed(c)) return theme.disabled;
  return c.color ? *c.color : theme.text;
}

std::string formatNumber(double v) {
  // Infinity equals its own floor, so the limit is what keeps it from the cast, which would be
  // undefined; NaN fails the first test.
  if (v == std::floor(v) && std::abs(v) < 1e15) {
    // Whole: the integer's digits (negative zero gives 0).
    return std::to_string(static_cast<long long>(v));
  }
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Room for the longest result: the largest double has 309 digits before the point.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  // Stripping stops at the point, so zeros of the whole part survive: 1e15 prints as
  // 1000000000000000.000 and loses only the decimals. 2.9999 rounds to 3.000 and ends as 3.
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace kbgui
