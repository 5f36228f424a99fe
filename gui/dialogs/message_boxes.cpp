#include "gui/dialogs/message_boxes.h"

#include <memory>

#include "gui/app/api.h"
#include "gui/core/registry.h"
#include "gui/dialogs/modal.h"

namespace kbgui {

namespace {

const std::vector<DialogButton> okCancel = {{"Annuler", dialogCancel}, {"OK", dialogAccept}};

// Builds a message box with the given buttons and focuses its default
// button; `more` adds controls to the text column and may pick the focus
// instead. Gives the result of runModal.
template <typename More>
int showMessageBox(int icon, const std::string& message, const std::string& title,
                   const std::vector<DialogButton>& buttons, double extra, More more) {
  auto st = std::make_shared<DialogState>();
  Theme theme = dialogTheme();
  auto [width, height] = messageSize(theme, message, extra);
  {
    GuiLock lock;
    auto w = newDialogWindow(st, title, width, height);
    std::shared_ptr<Control> focus;
    for (const auto& b : addButtonRow(*st, w, buttons)) {
      if (b->isDefault) focus = b;
    }
    auto column = messageBody(w, icon, message);
    if (auto other = more(column)) focus = other;
    initialFocus(w, focus);
  }
  return runModal(st);
}

std::shared_ptr<Control> nothingMore(const std::shared_ptr<Supercontrol>&) { return nullptr; }

}  // namespace

int confirm(int icon, const std::string& message, const std::string& title) {
  if (!canBlock()) return dialogCancel;
  int r = showMessageBox(icon, message, title, okCancel, 0, nothingMore);
  return r == dialogAccept ? dialogAccept : dialogCancel;
}

void alert(int icon, const std::string& message, const std::string& title) {
  if (!canBlock()) return;
  showMessageBox(icon, message, title, {{"OK", dialogAccept}}, 0, nothingMore);
}

std::string prompt(int icon, const std::string& message, const std::string& def, const std::string& title,
                   InputKind kind) {
  if (!canBlock()) return def;
  Theme theme = dialogTheme();
  // Held here: the answer is read once the box is closed, when nothing
  // else may hold its field any more.
  std::shared_ptr<Input> field;
  int r = showMessageBox(icon, message, title, okCancel, theme.controlHeight + theme.spacing,
                         [&](const std::shared_ptr<Supercontrol>& column) {
                           field = addChild(column, newEdit(def, kind, false, ""));
                           field->anchor = 0;  // the whole default selected
                           return std::static_pointer_cast<Control>(field);
                         });
  return r == dialogAccept && field ? api::value(field->id) : def;
}

}  // namespace kbgui
