// The `editeur` methods of the `interface` package: a thin layer over the
// control API (control_api.h) that checks the receiver and the arguments,
// turns the script's 1-based positions, French command names and option
// tables into the editor's terms, and does all file access (the editor
// itself never reads or writes a file).
//
// Methods run on the calling script's thread; each editor operation takes
// the UI lock for its own duration only, so the UI thread may change a
// document between two operations of one method. The version carried from
// a snapshot to editorMarkSaved / editorSetDiagnostics keeps such an edit
// from being marked saved or from receiving stale diagnostics.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "gui/dialogs/find.h"
#include "lang/api.h"
#include "studio/lsptypes.h"

namespace varno::editor_methods {

// The receiver check: the editor's control id.
int64_t edOf(Interp& ctx, const ValueList& args, const std::string& name);
// Argument i as a uid, or the active document's (-1 for none).
int64_t uidArg(Interp& ctx, const ValueList& args, int64_t i, int64_t id, const std::string& name);
// A path given by the program: against its folder, absolute, normalised.
std::string resolvedPath(Interp& ctx, const std::string& path);
Diagnostic diagOf(const LTable& t, const std::vector<std::string>& lines);
kbgui::FindRequest findReqOf(const std::string& find, const std::string& replace, const Value& options);

// The file methods (script_files.cpp).
ValueList ouvrir(Interp& ctx, const ValueList& args);
ValueList enregistrer(Interp& ctx, const ValueList& args);
ValueList chercherdocument(Interp& ctx, const ValueList& args);

// The rows given to the package: the 29 methods, and fixertexte's
// documentation row listed apart.
std::span<const NativeDef> methodRows();
std::span<const NativeDef> lateDocRows();

}  // namespace varno::editor_methods
