/*
 * Sizes and paints a push button and turns its activation keys into a Click event. Painting goes
 * in layers: drawPanel lays down the face for the current state, then come the caption and, with
 * the focus, the focus ring. The state flags are only read here, so a change of look needs nothing
 * but a new draw.
 */
#include "gui/controls/button.h"

#include <algorithm>

#include "gui/core/events.h"
#include "gui/sdl3.h"

namespace kbgui {

Button::Button(const std::string& text, bool isDefault_, bool isCancel_)
    : Control(text), isDefault(isDefault_), isCancel(isCancel_) {
  focusable = true;
  stretch = false;
}

std::shared_ptr<Button> newButton(const std::string& text, bool isDefault, bool isCancel) {
  return std::make_shared<Button>(text, isDefault, isCancel);
}

std::string Button::typeName() { return "Button"; }
bool Button::isDefaultButton() { return isDefault; }
bool Button::isCancelButton() { return isCancel; }

bool Button::onKey(KeyInput k) {
  if (k.key != SDLK_RETURN && k.key != SDLK_KP_ENTER && k.key != SDLK_SPACE) return false;
  emit(this, {.kind = EventKind::Click, .button = MouseButton::Left});
  return true;
}

Size Button::preferredSize(Drawing& d, const Theme& theme) {
  double w = d.textWidth(text) + 2 * theme.margin + 8;
  // With a caption 40 wide and a margin of 8 the sum is 64: a flat button keeps that, others widen
  // to 88.
  if (!flat) w = std::max(w, 88.0);
  return {w, theme.controlHeight};
}

void Button::draw(Drawing& d, const Theme& theme) {
  if (!flat || hovered || pressed || focused) drawPanel(d, theme, *this, rect, isDefault);

  Color caption = textColor(*this, theme);
  if (isDefault && !isGrayed(*this)) caption = color ? *color : theme.onAccent;
  d.textIn(rect, text, caption, TextAlign::Center, 6);

  if (focused) d.drawFocus(theme, rect, radiusOf(*this, theme));
}

// The border is not stroked: the whole shape is filled in the border colour and the face, shrunk
// by the border width, is painted over it, so the order of the fills matters.
void drawPanel(Drawing& d, const Theme& theme, const Control& control, const Rect& r, bool emphasized) {
  double radius = theme.buttonStyle == ButtonStyle::Pill ? r.h / 2 : radiusOf(control, theme);
  Color accent = control.accentColor ? *control.accentColor : theme.accent;
  Color black{0, 0, 0, 255};

  Color fill = emphasized ? accent : theme.face;
  if (isGrayed(control)) {
    fill = mix(fill, theme.window, 0.5);
  } else if (control.pressed) {
    // A press dragged off the button keeps the resting face.
    if (control.hovered) fill = emphasized ? mix(accent, black, 0.15) : theme.pressed;
  } else if (control.hovered) {
    fill = emphasized ? theme.accentHover : theme.hover;
  }
  // A background colour of the control's own replaces the state colours as well, so hover and
  // press then leave the face as it is.
  Color face = control.backgroundColor ? *control.backgroundColor : fill;
  // The boundary stands out from any surface the button is on; a grayed
  // button keeps the quiet border, as its text is dimmed too.
  Color quiet = isGrayed(control) ? theme.border : theme.outline;
  Color border = control.borderColor ? *control.borderColor : emphasized ? mix(accent, black, 0.1) : quiet;
  double bw = control.borderWidth ? *control.borderWidth : theme.borderWidth;

  if (theme.buttonStyle == ButtonStyle::Plain) {
    // Flat, but outlined: a face alone can be the very colour of the page.
    d.fillRoundRect(r, border, radius);
    // The inner radius is smaller by the border width, which keeps the ring even round the
    // corners; a border of 6 on a radius of 4 gives 0, not -2.
    d.fillRoundRect(shrink(r, bw), face, std::max(radius - bw, 0.0));
    return;
  }
  if (theme.buttonStyle != ButtonStyle::Pill) {
    // Painted first and one unit lower, so the button covers all but a thin strip along the
    // bottom.
    d.fillRoundRect(Rect{r.x, r.y + 1, r.w, r.h}, theme.shadow, radius);
  }
  d.fillRoundRect(r, border, radius);
  d.fillRoundRect(shrink(r, bw), face, std::max(radius - bw, 0.0));
}

}  // namespace kbgui
