// Mouse and key input builders for the list controls' tests.
#pragma once

#include "gui/core/control.h"
#include "gui/sdl3.h"

namespace kbgui::testctl {

// Builds the input values that the tests pass straight to onMouse and onKey, with a plain single
// left click as the default press; releases and moves carry no modifiers.
inline MouseInput press(double x, double y, std::uint16_t mods = 0, MouseButton b = MouseButton::Left, int clicks = 1) {
  return MouseInput{MouseAction::Down, x, y, b, clicks, mods};
}
inline MouseInput releaseAt(double x, double y, MouseButton b = MouseButton::Left) {
  return MouseInput{MouseAction::Up, x, y, b, 1, 0};
}
inline MouseInput moveTo(double x, double y) { return MouseInput{MouseAction::Move, x, y, MouseButton::None, 0, 0}; }
inline KeyInput key(SDL_Keycode k, std::uint16_t mods = 0) { return KeyInput{k, mods, false}; }

// One bit each, so several can be combined in one mods value.
inline constexpr std::uint16_t kShift = 0x0001;
inline constexpr std::uint16_t kCtrl = 0x0040;
inline constexpr std::uint16_t kAlt = 0x0100;

}  // namespace kbgui::testctl
