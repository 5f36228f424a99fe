// The compatibility layer between the package and the toolkit: controls
// made by kind name with fixed starting values, fixed-option wrappers, the
// fallback theme and the redraw request. Kinds whose controls are not in
// this build of the toolkit are refused in one place (`unavailable`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/control.h"
#include "gui/core/target.h"

namespace varno::ui {

std::shared_ptr<kbgui::Control> newControlCompat(const std::string& kind);
// Raises a value error "contrôle « kind » indisponible dans cette version de kbgui".
[[noreturn]] void unavailable(const std::string& kind);
std::shared_ptr<kbgui::Control> newMultilineEdit(const std::string& text);
std::shared_ptr<kbgui::Control> newRadioButtonCompat(const std::vector<std::string>& options);
// An image scaled to fit the control, its proportions kept.
std::shared_ptr<kbgui::Control> newImageCompat(const std::string& path);
// A Code 39 bar code with its text shown under the bars.
std::shared_ptr<kbgui::Control> newBarCodeCompat(const std::string& text);
kbgui::Theme themeFor(bool dark);
void requestRedraw(const kbgui::Target& c);

}  // namespace varno::ui
