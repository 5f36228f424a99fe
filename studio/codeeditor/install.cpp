/*
 * Registers makeScriptEditor as the interface package's editor maker, along with the method
 * tables; each editor made runs initLangDocs before newVarnoEditor, then takes its minimap flag
 * and font size.
 */
#include "studio/codeeditor/install.h"

#include "gui_package/ui.h"
#include "studio/codeeditor/editor.h"
#include "studio/codeeditor/paint.h"
#include "studio/codeeditor/script_methods.h"
#include "studio/langdocs.h"

namespace varno {

std::shared_ptr<kbgui::Control> makeScriptEditor(bool minimap, double fontSize) {
  initLangDocs();
  auto e = newVarnoEditor();
  e->showMinimap = minimap;
  setFontSize(*e, fontSize);
  return e;
}

void initCodeEditor() {
  badgeColors();
  ui::setEditorMaker(&makeScriptEditor);
  ui::setEditorMethods(editor_methods::methodRows(), editor_methods::lateDocRows());
}

}  // namespace varno
