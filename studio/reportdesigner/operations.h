// What the studio around the report designer's canvas asks of it: finding
// nodes by uid and selecting them, the title, help and inspector rows of
// the selection, edits from the inspector, renames, reordering, the
// example program that fills a report, and the PDF preview.
//
// Invariants:
// - Every operation runs with the UI lock held (the canvas is drawn by the
//   UI thread from the same design); the only ways out are markDirty and,
//   for a reorder, a Change event.
// - selKind 1 comes with a selBand and selKind 2 with a selItem; a
//   selection whose object is gone reads as the report.
// - Refused edits give a French text back and change nothing; none raises.
// - Texts that reach generated source (the example program) are escaped
//   there: a name may hold any byte.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "studio/reportdesigner/canvas.h"
#include "base/propdef.h"

namespace varno {

struct ReportNodeHit {
  bool found = false;
  std::uint8_t kind = 0;  // 0 the report, 1 a band, 2 an item
  ReportBandP band;       // the band found, or the band holding the item found
  ReportItemP item;
};

struct InspectorRow {
  std::string target;  // "geom" or "prop"
  PropDef def;
  std::string value;
};

std::int64_t selectedUid(const ReportCanvas& c);
ReportNodeHit findNode(const ReportCanvas& c, std::int64_t uid);
// Selects what findNode finds (the report's uid clears the selection); an
// unknown uid changes nothing.
void selectUid(ReportCanvas& c, std::int64_t uid);

std::string selectionTitle(const ReportCanvas& c);
std::string selectionHelp(const ReportCanvas& c);
std::vector<InspectorRow> inspectorRows(const ReportCanvas& c);
// Empty when done, else the refusal.
std::string setSelectionValue(ReportCanvas& c, const std::string& target, const std::string& name,
                              const std::string& value);
// (message, previous report name): the message is empty when done; the
// previous name only when the report itself was renamed.
std::pair<std::string, std::string> renameNode(ReportCanvas& c, std::int64_t uid, const std::string& newName,
                                               const std::string& folder);
// -1 one place earlier, +1 one place later.
void moveSelected(ReportCanvas& c, int delta);

// The variables the band's items name, in order of first use.
std::vector<std::string> varsOf(const ReportBand& band);
// Text between double quotes in Varno+ source: backslash, quotes, line
// feed, carriage return and tab written as escapes.
std::string quoteForSource(const std::string& text);
// One line of example code: r.<method>("band", {var = "", ...}).
std::string exampleCall(const std::string& method, const ReportBand& band);
std::string reportExampleCode(const ReportDesign& design);

// Writes the preview PDF of a sample run; returns the image problems.
// Errors of the file write are raised (the old file then stays).
std::vector<std::string> writePreview(const ReportDesignP& design, const std::string& pdfPath,
                                      const std::string& programDir);

}  // namespace varno
