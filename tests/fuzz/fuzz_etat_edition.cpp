// The report designer's editing operations on hostile designs and hostile
// inspector values: any design the reader accepts is selected, edited
// (geometry and properties with texts from the input, renames, reorders,
// new bands, deletions) by a script taken from the input's first bytes.
// After every step the selection must still name a node of the design and
// geometry must stay finite (no "inf" or "nan" text gets in); at the end
// the example program must read back through the language's lexer as the
// same number of lines, whatever the names hold.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "gui/core/registry.h"
#include "lang/lexer.h"
#include "reports/design_file.h"
#include "reports/design_props.h"
#include "studio/reportdesigner/interaction.h"
#include "studio/reportdesigner/operations.h"
#include "studio/reportdesigner/palette.h"

using namespace varno;

namespace {

constexpr size_t kScript = 48;  // 16 steps of three bytes

const char* const kNames[] = {"x", "y", "largeur", "hauteur", "couleur", "texte", "chemin", "fond", "format", "autre"};
const char* const kValues[] = {
    "12",        "-5", "inf", "-inf",  "nan",  "1e300", "abc", "#12345", "#123456", "", "{a} {b:2} {page}",
    "a\"b\n{c}", "0",  "400", " 7,5 ", "1e999"};

// Every band height and item box within `limit` (false for NaN too).
bool boundedDesign(const ReportDesign& d, double limit) {
  auto ok = [limit](double v) { return std::fabs(v) <= limit; };
  for (const auto& b : d.bands) {
    if (!ok(b->height)) return false;
    for (const auto& it : b->items)
      if (!ok(it->x) || !ok(it->y) || !ok(it->w) || !ok(it->h)) return false;
  }
  return true;
}

std::vector<std::int64_t> uids(const ReportDesign& d) {
  std::vector<std::int64_t> out{d.uid};
  for (const auto& b : d.bands) {
    out.push_back(b->uid);
    for (const auto& it : b->items) out.push_back(it->uid);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kScript) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + kScript, size - kScript);
  ReportDesignP design;
  try {
    design = parseReportCode(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (!design) return 0;
  // Sums of two values below 1e300 stay finite; larger ones may overflow
  // (1e308 + 1e308), which the drawing saturates anyway.
  const bool wasBounded = boundedDesign(*design, 1e300);
  kbgui::GuiLock hold;
  auto canvas = newReportCanvas(design, "");
  for (size_t i = 0; i + 2 < kScript; i += 3) {
    const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    const std::vector<std::int64_t> all = uids(*design);
    const std::int64_t uid = all[a % all.size()];
    switch (op % 7) {
      case 0: selectUid(*canvas, uid); break;
      case 1: setSelectionValue(*canvas, (op & 8) ? "geom" : "prop", kNames[a % 10], kValues[b % 16]); break;
      case 2: {
        // A name built from the input: any bytes, line feeds and quotes included.
        const std::string name(reinterpret_cast<const char*>(data) + a % kScript, b % 8);
        renameNode(*canvas, (op & 8) ? uid : design->uid, name, "/nonexistent");
        break;
      }
      case 3: moveSelected(*canvas, (op & 8) ? 1 : -1); break;
      case 4:
        addBand(*canvas, (op & 8) ? "zone" : std::string(reinterpret_cast<const char*>(data) + a % kScript, b % 6),
                canvas->selKind ? canvas->selBand : nullptr);
        break;
      case 5: deleteSelected(*canvas); break;
      case 6:
        inspectorRows(*canvas);
        selectionTitle(*canvas);
        selectionHelp(*canvas);
        break;
    }
    // The selection names the design, one of its bands or one of its items.
    const ReportNodeHit hit = findNode(*canvas, selectedUid(*canvas));
    if (!hit.found) std::abort();
    if (wasBounded && !boundedDesign(*design, std::numeric_limits<double>::max())) std::abort();
  }
  const std::string code = reportExampleCode(*design);
  size_t lines = 0;
  for (char ch : code) lines += ch == '\n';
  std::vector<Token> tokens;
  try {
    tokens = tokenize(code, "exemple.prg");
  } catch (const std::exception&) {
    std::abort();  // a name broke out of its literal
  }
  if (tokens.empty() || tokens.back().line > static_cast<std::int64_t>(lines) + 1) std::abort();
  return 0;
}
