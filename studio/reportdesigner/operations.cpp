/*
 * Reads and edits the design behind a report canvas on behalf of the studio around it. The
 * selection is held in selKind, selBand and selItem, and the functions that use it test for an
 * item, then a band, and otherwise take the report. inspectorRows marks each row as "geom" or
 * "prop", and setSelectionValue uses that mark to choose between a measured field and a named
 * property. findNode turns a uid into a node for selection and renaming. The example program is
 * built from varsOf upwards, and writePreview needs only the design, not the selection.
 */
#include "studio/reportdesigner/operations.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "gui/core/registry.h"
#include "reports/etats/report_draw.h"
#include "reports/etats/report_run.h"
#include "reports/design_file.h"
#include "reports/design_props.h"
#include "reports/pdfserial.h"
#include "studio/reportdesigner/interaction.h"

namespace varno {

namespace {

// The definitions of the selection's properties.
std::vector<PropDef> opSelectionDefs(const ReportCanvas& c) {
  // The kind and the pointer are both tested, so a selection that has lost its object falls
  // through to the report's properties. The branches must match those of inspectorRows, or a value
  // would be checked against another object's definitions.
  if (c.selKind == 2 && c.selItem) return itemProps(c.selItem->kind);
  if (c.selKind == 1 && c.selBand) return bandProps();
  return reportProps();
}

PropDef opGeomDef(const char* name) { return prop(name, pkNum); }

// A text in an "&&" comment line: only a line feed ends the comment, but a
// carriage return ends the line in an editor; both, and every other
// control byte, become blanks.
std::string opCommentText(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = ' ';
  }
  return out;
}

// Expects a name already in lower case, as varsOf passes it. These names are filled in by the
// report itself, so they must not appear as variables of the example program.
bool opIsComputed(const std::string& lowered) {
  return lowered == "page" || lowered == "nombre de page" || lowered == "nombre de pages" || lowered == "date" ||
         lowered == "heure" || lowered == "pages";
}

}  // namespace

// --- Nodes and selection ------------------------------------------------------------

std::int64_t selectedUid(const ReportCanvas& c) {
  if (c.selKind == 2 && c.selItem) return c.selItem->uid;
  if (c.selKind == 1 && c.selBand) return c.selBand->uid;
  return c.design->uid;
}

// Searches the report, then each band followed by its items, and stops at the first match. For an
// item the hit also carries the band that holds it, so the caller needs no second search.
ReportNodeHit findNode(const ReportCanvas& c, std::int64_t uid) {
  if (uid == c.design->uid) return {true, 0, nullptr, nullptr};
  for (const ReportBandP& band : c.design->bands) {
    if (band->uid == uid) return {true, 1, band, nullptr};
    for (const ReportItemP& item : band->items)
      if (item->uid == uid) return {true, 2, band, item};
  }
  return {};
}

void selectUid(ReportCanvas& c, std::int64_t uid) {
  ReportNodeHit hit = findNode(c, uid);
  if (!hit.found) return;
  // All three fields are replaced together: selecting a band drops the old item and selecting the
  // report drops both, so no pointer from the previous selection stays behind.
  c.selKind = hit.kind;
  c.selBand = std::move(hit.band);
  c.selItem = std::move(hit.item);
  kbgui::markDirty(&c);
}

std::string selectionTitle(const ReportCanvas& c) {
  if (c.selKind == 2 && c.selItem) return c.selItem->kind + "  " + c.selItem->name;
  if (c.selKind == 1 && c.selBand) return "Zone  " + c.selBand->name;
  const auto [w, h] = pageSize(*c.design);
  return "\xC3\x89tat  " + c.design->name + "   (" + fmt1(w) + " x " + fmt1(h) + " mm)";
}

std::string selectionHelp(const ReportCanvas& c) {
  if (c.selKind != 2 || !c.selItem) return "";
  if (c.selItem->kind == "texte")
    return "{nom} : variable donn\xC3\xA9"
           "e \xC3\xA0 r.ajoute(zone, {nom = \xE2\x80\xA6}) ; {nom:2} : nombre \xC3\xA0 2 "
           "d\xC3\xA9"
           "cimales ; {page}, {nombre de page}, {date}, {heure} : calcul\xC3\xA9"
           "es.";
  if (c.selItem->kind == "image")
    return "chemin : PNG ou JPEG, relatif au dossier du programme ; peut contenir une {variable}.";
  return "";
}

// Builds the rows in display order, the measures first and the named properties after them. The
// report has no "geom" row.
std::vector<InspectorRow> inspectorRows(const ReportCanvas& c) {
  std::vector<InspectorRow> rows;
  if (c.selKind == 2 && c.selItem) {
    const ReportItem& it = *c.selItem;
    rows.push_back({"geom", opGeomDef("x"), fmt1(it.x)});
    rows.push_back({"geom", opGeomDef("y"), fmt1(it.y)});
    rows.push_back({"geom", opGeomDef("largeur"), fmt1(it.w)});
    rows.push_back({"geom", opGeomDef("hauteur"), fmt1(it.h)});
    for (PropDef& d : itemProps(it.kind)) {
      // The value is read before d is moved into the row, because its name is no longer reliable
      // after the move.
      std::string v = getProp(it, d.name);
      rows.push_back({"prop", std::move(d), std::move(v)});
    }
  } else if (c.selKind == 1 && c.selBand) {
    rows.push_back({"geom", opGeomDef("hauteur"), fmt1(c.selBand->height)});
    for (PropDef& d : bandProps()) {
      std::string v = getProp(*c.selBand, d.name);
      rows.push_back({"prop", std::move(d), std::move(v)});
    }
  } else {
    for (PropDef& d : reportProps()) {
      std::string v = getProp(*c.design, d.name);
      rows.push_back({"prop", std::move(d), std::move(v)});
    }
  }
  return rows;
}

// --- Edits ------------------------------------------------------------------------------

std::string setSelectionValue(ReportCanvas& c, const std::string& target, const std::string& name,
                              const std::string& value) {
  // Only a name found among the selection's definitions gets a kind of its own; other names, such
  // as a measure, stay plain text and skip the colour check.
  PropKind kind = pkText;
  for (const PropDef& d : opSelectionDefs(c))
    if (d.name == name) {
      kind = d.kind;
      break;
    }
  // Checked before anything is written, so a refusal leaves the design untouched. A blank value
  // passes, which lets the user remove a colour.
  if (kind == pkColor && !stripAsciiBlanks(value).empty() && !rgbOf(value)) return "Couleur : #RRGGBB";

  if (c.selKind == 2 && c.selItem) {
    ReportItem& item = *c.selItem;
    if (target == "geom") {
      // An infinite size or place would leave the band with no finite
      // bottom: read it like text that is no number.
      const double v = fnum(value, -1);
      if (std::isfinite(v) && v >= 0) {
        if (name == "x")
          item.x = v;
        else if (name == "y")
          item.y = v;
        else if (name == "largeur")
          item.w = v;
        else
          item.h = v;
        // Runs after the field is set, so the item is brought back in line with its band whichever
        // measure changed. Without a band there is nothing to clamp against.
        if (const ReportBandP band = bandOfItem(c, &item)) clampItem(c, *band, item);
      }
    } else {
      setProp(item, name, value);
    }
  } else if (c.selKind == 1 && c.selBand) {
    ReportBand& band = *c.selBand;
    if (target == "geom") {
      double h = fnum(value, band.height);
      if (!std::isfinite(h)) h = band.height;  // unreadable: the band keeps its height
      double lowest = 0;
      for (const ReportItemP& it : band.items) lowest = std::max(lowest, it->y + it->h);
      // A band is at least 2 high and never ends above its lowest item: with an item at y = 12 and
      // 6 high, typing 10 gives 18.
      band.height = std::max({h, 2.0, lowest});
    } else {
      setProp(band, name, value);
    }
  } else {
    setProp(*c.design, name, value);
  }
  kbgui::markDirty(&c);
  return "";
}

// Each kind of node has its own checks, and all of them come before the assignment, so a refused
// name changes nothing.
std::pair<std::string, std::string> renameNode(ReportCanvas& c, std::int64_t uid, const std::string& newName,
                                               const std::string& folder) {
  const std::string name(stripAsciiBlanks(newName));
  const ReportNodeHit hit = findNode(c, uid);
  if (!hit.found) return {"\xC3\xA9l\xC3\xA9ment introuvable", ""};
  std::string previous;
  if (hit.kind == 2) {
    if (!isName(name)) return {"Nom : lettre, puis lettres, chiffres ou _", ""};
    hit.item->name = name;
  } else if (hit.kind == 1) {
    if (!isName(name)) return {"Nom de zone : lettre, puis lettres, chiffres ou _", ""};
    const ReportBandP same = findBand(*c.design, name);
    // Finding the band itself is not a clash, so confirming an unchanged name is accepted.
    if (same && same != hit.band) return {"\xC2\xAB " + name + " \xC2\xBB existe d\xC3\xA9j\xC3\xA0", ""};
    hit.band->name = name;
  } else {
    if (!isName(name)) return {"Nom de l'\xC3\xA9tat : lettre, puis lettres, chiffres ou _", ""};
    // Must come before the file test: a report already saved under this name would otherwise be
    // refused because of its own file. It counts as done, with no previous name to report.
    if (name == c.design->name) return {"", ""};
    const std::string file = reportFileName(name);
    const std::filesystem::path where =
        folder.empty() ? std::filesystem::path(file) : std::filesystem::path(folder) / file;
    // With the error code, a place that cannot be examined counts as free instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(where, ec)) return {file + " existe d\xC3\xA9j\xC3\xA0", ""};
    previous = c.design->name;
    c.design->name = name;
  }
  kbgui::markDirty(&c);
  return {"", previous};
}

// Swaps the selection with the element delta places away in its list. Items move within their band
// and bands within the report. A move past either end, a selected report or an object no longer in
// its list returns early, without a Change event or a redraw.
void moveSelected(ReportCanvas& c, int delta) {
  if (c.selKind == 2 && c.selItem) {
    const ReportBandP band = bandOfItem(c, c.selItem.get());
    if (!band) return;
    auto& items = band->items;
    const auto i = std::find(items.begin(), items.end(), c.selItem) - items.begin();
    const auto j = i + delta;
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(items.size())) return;
    std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
  } else if (c.selKind == 1 && c.selBand) {
    auto& bands = c.design->bands;
    const auto found = std::find(bands.begin(), bands.end(), c.selBand);
    if (found == bands.end()) return;
    const auto i = found - bands.begin();
    const auto j = i + delta;
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(bands.size())) return;
    std::swap(bands[static_cast<size_t>(i)], bands[static_cast<size_t>(j)]);
  } else {
    return;
  }
  changed(c);
  kbgui::markDirty(&c);
}

// --- Example program ----------------------------------------------------------------------

std::vector<std::string> varsOf(const ReportBand& band) {
  std::vector<std::string> out, seen;
  for (const ReportItemP& item : band.items) {
    const std::string s = getProp(*item, rprop::kText) + " " + getProp(*item, rprop::kPath);
    size_t pos = 0;
    for (;;) {
      const size_t open = s.find('{', pos);
      if (open == std::string::npos) break;
      const size_t close = s.find('}', open + 1);
      // An opening brace without a closing one ends the scan of this item, since no complete name
      // can follow.
      if (close == std::string::npos) break;
      std::string_view cand = stripAsciiBlanks(std::string_view(s).substr(open + 1, close - open - 1));
      // A colon starts the number format, so "{prix:2}" leaves "prix". The cut is made at the last
      // colon, and the blanks before it are removed again.
      if (const size_t colon = cand.rfind(':'); colon != std::string_view::npos)
        cand = stripAsciiBlanks(cand.substr(0, colon));
      pos = close + 1;
      const std::string lowered = asciiLower(cand);
      if (opIsComputed(lowered) || !isName(cand)) continue;
      if (std::find(seen.begin(), seen.end(), lowered) != seen.end()) continue;
      seen.push_back(lowered);
      out.emplace_back(cand);
    }
  }
  return out;
}

// Bytes other than the five escaped ones are copied unchanged, accented letters in UTF-8 included.
std::string quoteForSource(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += ch;
    }
  }
  return out + "\"";
}

// A band "ligne" using nom and prix gives r.ajoute("ligne", {nom = "", prix = ""}); a band without
// variables gives an empty pair of braces. The variable names go in unquoted, which works because
// varsOf lets through only what isName accepts.
std::string exampleCall(const std::string& method, const ReportBand& band) {
  std::string out = "r." + method + "(" + quoteForSource(band.name) + ", {";
  bool first = true;
  for (const std::string& v : varsOf(band)) {
    if (!first) out += ", ";
    first = false;
    out += v + " = \"\"";
  }
  return out + "})";
}

std::string reportExampleCode(const ReportDesign& design) {
  std::vector<std::string> lines;
  lines.push_back("&& \xC3\xA9tat \xC2\xAB " + opCommentText(design.name) + " \xC2\xBB (" +
                  opCommentText(reportFileName(design.name)) + ")");
  lines.push_back("r = rapport.debut(" + quoteForSource(design.name + ".pdf") + ")");
  for (const ReportBandP& b : design.bands) {
    // A header or footer gets a line only when it has variables to fill. These lines come before
    // all the others, wherever the bands stand in the design.
    if ((b->name == "entete" || b->name == "pied") && !varsOf(*b).empty()) lines.push_back(exampleCall(b->name, *b));
  }
  for (const ReportBandP& b : design.bands)
    if (b->name != "entete" && b->name != "pied") lines.push_back(exampleCall("ajoute", *b));
  lines.push_back("? \"PDF :\", r.fin()");
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// --- Preview --------------------------------------------------------------------------------

std::vector<std::string> writePreview(const ReportDesignP& design, const std::string& pdfPath,
                                      const std::string& programDir) {
  ReportRunP run = sampleRun(design, pdfPath, programDir);
  // The document is rendered completely in memory before the file is touched, so an error at this
  // stage leaves an existing preview as it was.
  const std::shared_ptr<pdf::PdfDoc> doc = render(*run);
  pdf::save(*doc, pdfPath);  // replaces the file only once it is whole
  // Pictures that could not be used do not stop the preview: their messages are collected in the
  // document and handed back after the save.
  return doc->imageErrors;
}

}  // namespace varno
