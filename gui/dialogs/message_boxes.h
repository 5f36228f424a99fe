// The three message boxes: a question answered by OK or "Annuler", a
// notice acknowledged by OK, and a question answered with a line of text.
// Each blocks its caller until the user answers (see gui/dialogs/modal.h
// for who may block); where the caller may not block, the warning goes to
// standard error and the default comes back at once, with no window.
// `icon` is an IconKind (gui/controls/icon.h), `title` the window's title.
#pragma once

#include <string>

#include "gui/controls/input.h"

namespace kbgui {

// 1 for OK, 2 for anything else.
int confirm(int icon, const std::string& message, const std::string& title);

void alert(int icon, const std::string& message, const std::string& title);

// The text typed, on OK; `def` on anything else. The field starts with
// `def`, all selected. `kind` ikPassword masks what is typed (a password
// question); the text kind is the usual one.
std::string prompt(int icon, const std::string& message, const std::string& def, const std::string& title,
                   InputKind kind = InputKind::ikText);

}  // namespace kbgui
