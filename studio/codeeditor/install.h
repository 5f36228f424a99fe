// The code editor module's start-up: fills its fixed tables and gives the
// interface package its `editeur` constructor's maker.
#pragma once

#include <memory>

#include "gui/core/control.h"

namespace varno {

void initCodeEditor();
// What interface.editeur makes: the documentation index is built first
// (completion and highlighting read it), then the editor with its options.
std::shared_ptr<kbgui::Control> makeScriptEditor(bool minimap, double fontSize);

}  // namespace varno
