// The Grid's CSV and JSON import on arbitrary text (the first byte picks
// the separator, the header line and the format); what the Grid then
// exports reads back: CSV to the very same column names and cells, JSON to
// a document with as many rows.
#include <cstdlib>
#include <string>

#include "gui/controls/grid/grid_csv.h"
#include "gui/controls/grid/grid_json.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/core/registry.h"
#include "tests/fuzz/harness.h"

using namespace kbgui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char kSeparators[] = {',', ';', '\t', '|'};
  const uint8_t pick = data[0];
  std::string_view in = varno::fuzz::bytes(data + 1, size - 1);
  GuiLock hold;
  std::shared_ptr<Grid> g = newGrid(true, true, FillManual);
  if (pick & 8) {
    fromJson(*g, in, false);
    std::string out = toJson(*g, pick & 16);
    std::shared_ptr<Grid> again = newGrid(true, true, FillManual);
    if (fromJson(*again, out, false) != static_cast<std::int64_t>(g->rows.size())) std::abort();
    return 0;
  }
  const char sep = kSeparators[pick & 3];
  fromCsv(*g, in, sep, pick & 4, false);
  if (g->columns.size() < 2) return 0;  // one empty cell makes an empty line, which CSV cannot tell
  CsvRecords back = parseCsvText(toCsv(*g, sep, true), sep);
  if (back.size() != g->rows.size() + 1) std::abort();
  for (std::size_t c = 0; c < g->columns.size(); ++c)
    if (back[0].at(c) != g->columns[c]->name) std::abort();
  for (std::size_t r = 0; r < g->rows.size(); ++r)
    if (back[r + 1] != rowCells(*g, g->rows[r])) std::abort();
  return 0;
}
