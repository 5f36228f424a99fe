// The data views of the package (chart, calendar, kanban, tree map, Gantt
// chart, scrolling panel), the Markdown view and the PDF viewer: their
// word tables, methods and the documentation rows of those methods (their
// constructors are their kind rows', kinds.cpp).
#pragma once

#include <span>
#include <string>

#include "gui/controls/chart.h"
#include "gui/controls/panel.h"
#include "lang/api.h"

namespace varno::ui {

// --- Word tables and files of the data views (constructors_data.cpp) -----------
kbgui::ChartKind chartKindOf(const std::string& name);
kbgui::PanelBarMode barModeOf(const std::string& name);
// A path given to the package: absolute as is, else joined to the folder of
// the program's main file (the current folder when there is none).
std::string programPath(Interp& ctx, const std::string& path);
// The whole file at programPath(path), as bytes; raises
// fname + " : lecture impossible de « " + resolved path + " »".
std::string readMarkdown(Interp& ctx, const std::string& path, const std::string& fname);

// --- Methods (methods_charts.cpp, methods_markdown.cpp) ------------------------
std::span<const NativeDef> pdfConstructors();  // constructors_pdf.cpp

// Methods by kind, as registered in methodTable and documented (only the
// chart's, the panel's and the Markdown view's rows carry documentation).
struct MethodRow;                              // method_rows.h
std::span<const MethodRow> chartMethods();     // "graphe"
std::span<const MethodRow> calendarMethods();  // "calendrier"
std::span<const MethodRow> kanbanMethods();    // "kanban"
std::span<const MethodRow> treeMapMethods();   // "mosaique"
std::span<const MethodRow> ganttMethods();     // "gantt"
std::span<const MethodRow> panelMethods();     // "panneau"
std::span<const MethodRow> pdfMethods();       // "pdf" (methods_pdf.cpp)
std::span<const MethodRow> markdownMethods();  // "markdown" (methods_markdown.cpp)

}  // namespace varno::ui
