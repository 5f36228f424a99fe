// The compatibility layer between the package and the toolkit: fixed-option
// wrappers, the fallback theme and the redraw request. Kinds whose controls
// are not in this build of the toolkit are refused in one place
// (`unavailable`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gui/core/colors_themes.h"
#include "gui/core/control.h"
#include "gui/core/target.h"

namespace varno {
struct Interp;
}  // namespace varno

namespace varno::ui {

// Raises a value error "contrôle « kind » indisponible dans cette version de kbgui".
[[noreturn]] void unavailable(const std::string& kind);
std::shared_ptr<kbgui::Control> newMultilineEdit(const std::string& text);
// An image scaled to fit the control, its proportions kept.
std::shared_ptr<kbgui::Control> newImageCompat(const std::string& path);
// Writes one line on the program's standard error, prefixed with the
// function's name, when the path gives no picture an image control can show
// (missing, a folder, too large, unreadable, no BMP): the control shows its
// placeholder and the program goes on. The empty path (no picture) is quiet.
void warnImageFile(Interp& ctx, const std::string& path, std::string_view function);
// A Code 39 bar code with its text shown under the bars.
std::shared_ptr<kbgui::Control> newBarCodeCompat(const std::string& text);
kbgui::Theme themeFor(bool dark);
void requestRedraw(const kbgui::Target& c);

}  // namespace varno::ui
