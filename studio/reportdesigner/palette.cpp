/*
 * Turns gestures on the palette's rows into new bands and items of the canvas's design. A drag
 * only updates the drop preview kept on the canvas, a drop ends in dropNew, and a click chooses a
 * place itself before going the same way. Rows are known by index in the control and by label
 * everywhere else, and that label decides what gets created. Each addition selects the new object,
 * announces the change and asks for a redraw.
 */
#include "studio/reportdesigner/palette.h"

#include <algorithm>
#include <cmath>

#include "gui/core/numeric.h"
#include "gui/core/registry.h"
#include "reports/design_props.h"
#include "studio/reportdesigner/interaction.h"

namespace varno {

using kbgui::Rect;
using kbgui::Theme;

// The order is significant: a row's index here is the one the drag, drop and click methods
// receive, and palIsHeaderRow knows the two headings by their positions, 0 and 4. The labels are
// also keys, compared byte for byte in isBandRow and newItemOfKind, so changing one here means
// changing it there.
const std::array<PaletteRow, kPaletteRows> kPaletteRowTable{{
    {"ZONES", ""},
    {"zone", "\xE2\x96\xA4"},
    {"entete", "\xE2\x96\x94"},
    {"pied", "\xE2\x96\x81"},
    {"\xC3\x89L\xC3\x89MENTS", ""},
    {"texte", "A"},
    {"champ", "{}"},
    {"rectangle", "\xE2\x96\xAD"},
    {"ligne horizontale", "-"},
    {"ligne verticale", "\xE2\x94\x82"},
    {"image", "\xE2\x96\xA3"},
    {"num\xC3\xA9ro de page", "#"},
    {"date", "\xE2\x96\xA6"},
}};

namespace {

bool palIsHeaderRow(std::int64_t i) { return i == 0 || i == 4; }

std::string palRowLabel(std::int64_t i) {
  return i >= 0 && i < kPaletteRows ? kPaletteRowTable[static_cast<size_t>(i)].label : "";
}

// Gives -1 both for a null band and for one no longer in the design; addBand relies on this for
// its arithmetic.
std::ptrdiff_t palIndexOfBand(const ReportDesign& design, const ReportBandP& band) {
  if (!band) return -1;
  const auto it = std::find(design.bands.begin(), design.bands.end(), band);
  return it == design.bands.end() ? -1 : it - design.bands.begin();
}

// The header or footer band of the design. The model's findBand reads the
// French spellings only in what it is asked, so a header a user named
// "En-tête" is looked up under its spellings too: it is the header all the
// same, and must not be doubled.
ReportBandP palPageBand(const ReportDesign& design, const std::string& kind) {
  if (ReportBandP b = findBand(design, kind)) return b;
  if (kind != "entete") return nullptr;
  if (ReportBandP b = findBand(design, "en-t\xC3\xAAte")) return b;
  return findBand(design, "ent\xC3\xAAte");
}

void palPaletteClick(ReportCanvas& c, const std::string& label) {
  c.drag = dkNone;
  if (isBandRow(label)) {
    addBand(c, label, c.selBand);
    return;
  }
  const ReportBandP band = targetBand(c);
  if (!band) return;
  const Rect b = bodyRect(c, *band);
  // Successive clicks place items 4 mm apart along the band's top, as long
  // as the earlier ones are still where they were put.
  double a = 4;
  if (!band->items.empty()) {
    a = 2;
    // One pass in list order: with items at x = 2 and x = 6, both at y = 1, a goes from 2 to 10.
    // The 2 added below is taken off again by dropNew, so the new item lands at 10.
    for (const ReportItemP& it : band->items)
      if (std::fabs(it->x - a) < 0.1 && std::fabs(it->y - 1) < 0.1) a += 4;
    a += 2;
  }
  // dropNew takes 1 off the height, which puts the item at y = 1, the row the loop above looks
  // for.
  dropNew(c, label, b.x + a * c.zoom, b.y + 2 * c.zoom);
}

}  // namespace

bool isBandRow(const std::string& label) { return label == "zone" || label == "entete" || label == "pied"; }

ReportPalette::ReportPalette(ReportCanvasP c) : canvas(std::move(c)) { kbgui::initControl(*this, ""); }

ReportPaletteP newReportPalette(ReportCanvasP canvas) { return std::make_shared<ReportPalette>(std::move(canvas)); }

std::int64_t rowAt(const ReportPalette& p, const Theme& theme, double y) { return p.choosableAt(theme, y); }

kbgui::Size ReportPalette::preferredSize(kbgui::Drawing&, const Theme&) { return {190, 360}; }

std::vector<PaletteListRow> ReportPalette::listRows() const {
  std::vector<PaletteListRow> shown;
  for (int i = 0; i < kPaletteRows; ++i) {
    const PaletteRow& info = kPaletteRowTable[static_cast<size_t>(i)];
    shown.push_back({palIsHeaderRow(i), info.label, info.glyph});
  }
  return shown;
}

// Called with the pointer's position while a row is dragged. It changes only the drag fields of
// the canvas, not the design.
void ReportPalette::dragRow(std::int64_t row, double x, double y) {
  ReportCanvas& c = *canvas;
  const std::string label = palRowLabel(row);
  c.drag = dkPaletteDrop;
  c.dropLabel = label;
  const bool band = isBandRow(label);
  if (band) {
    const double B = bandWidth(*c.design) * c.zoom;
    // The preview is centred on the pointer. A band shows at its real width for the current zoom
    // but at a fixed height; an item shows as a fixed box whatever its final size.
    c.dropRect = {x - B / 2, y - 12, B, 24};
  } else {
    c.dropRect = {x - 60, y - 11, 120, 22};
  }
  if (kbgui::containsPoint(c.rect, x, y)) {
    // A dragged band has no receiving band, so dropActive stays false for it even over the canvas;
    // its place is worked out at the drop.
    c.dropBand = band ? nullptr : nearestBand(c, y);
    c.dropActive = c.dropBand != nullptr;
  } else {
    c.dropActive = false;
  }
  kbgui::markDirty(&c);
}

void ReportPalette::dropRow(std::int64_t row, double x, double y) {
  canvas->drag = dkNone;
  // A release outside the canvas adds nothing. The remaining preview fields are left for
  // endGesture to clear.
  if (kbgui::containsPoint(canvas->rect, x, y)) dropNew(*canvas, palRowLabel(row), x, y);
}

void ReportPalette::clickRow(std::int64_t row) { palPaletteClick(*canvas, palRowLabel(row)); }

void ReportPalette::endGesture() {
  ReportCanvas& c = *canvas;
  c.drag = dkNone;
  c.dropLabel.clear();
  c.dropActive = false;
  c.dropBand = nullptr;
  c.dropRect = {};
  kbgui::markDirty(&c);
}

// --- Adding to the design ---------------------------------------------------------

ReportBandP addBand(ReportCanvas& c, const std::string& kind, const ReportBandP& after) {
  ReportDesign& design = *c.design;
  if (kind == "entete" || kind == "pied") {
    // A report has at most one header and one footer: asking for another selects the existing one
    // and returns it, with no change announced.
    if (ReportBandP existing = palPageBand(design, kind)) {
      selectBand(c, existing);
      return existing;
    }
  }
  const std::string name = kind == "zone" ? uniqueBandName(design, "zone") : kind;
  ReportBandP band = newBand(name, kind == "zone" ? 10 : 12);
  auto& bands = design.bands;
  const auto count = static_cast<std::ptrdiff_t>(bands.size());
  std::ptrdiff_t index = 0;
  if (kind == "entete") {
    index = 0;
  } else if (kind == "pied") {
    index = count;
  } else {
    index = after ? palIndexOfBand(design, after) + 1 : count;  // not in the list: -1 + 1 = 0
    const std::ptrdiff_t foot = palIndexOfBand(design, palPageBand(design, "pied"));
    // The footer is applied first and the header last. With entete, zone, pied and after set to
    // pied, the index 3 is pulled back to 2, just above the footer. For a band no longer in the
    // list the index 0 is pushed to 1, just below the header.
    if (foot >= 0 && foot < index) index = foot;
    const std::ptrdiff_t head = palIndexOfBand(design, palPageBand(design, "entete"));
    if (head >= 0 && head >= index) index = head + 1;
  }
  index = std::clamp<std::ptrdiff_t>(index, 0, count);
  bands.insert(bands.begin() + index, band);
  selectBand(c, band);
  changed(c);
  kbgui::markDirty(&c);
  return band;
}

// Creates the item with its default size and text but adds it to no band; that is left to the
// caller. The name is made from the kind, so "champ" and "date" items are numbered along with the
// plain texts.
ReportItemP newItemOfKind(ReportCanvas& c, const std::string& label, double x, double y) {
  struct Default {
    const char* label;
    const char* kind;
    double w, h;
  };
  static constexpr Default kDefaults[] = {
      {"texte", "texte", 40, 6},
      {"champ", "texte", 40, 6},
      {"num\xC3\xA9ro de page", "texte", 45, 5},
      {"date", "texte", 25, 5},
      {"rectangle", "rectangle", 40, 15},
      {"ligne horizontale", "ligne", 40, 0},
      {"ligne verticale", "ligne", 0, 15},
      {"image", "image", 30, 20},
  };
  // Used for a label that is not in the table: it becomes a plain text of 40 x 6.
  Default chosen{"", "texte", 40, 6};
  for (const Default& d : kDefaults)
    if (label == d.label) chosen = d;
  ReportItemP item = newItem(chosen.kind, uniqueItemName(*c.design, chosen.kind), x, y, chosen.w, chosen.h);
  if (label == "champ") setProp(*item, rprop::kText, "{champ}");
  if (label == "num\xC3\xA9ro de page") {
    setProp(*item, rprop::kText, "Page {page} / {nombre de page}");
    setProp(*item, rprop::kAlign, "droite");
  }
  if (label == "date") setProp(*item, rprop::kText, "{date}");
  return item;
}

void dropNew(ReportCanvas& c, const std::string& label, double x, double y) {
  if (isBandRow(label)) {
    addBand(c, label, nearestBand(c, y));
    return;
  }
  // The band under the pointer comes first; a drop between or beyond the bands goes to the nearest
  // one, and is ignored only if the design has none.
  ReportBandP band = bandAt(c, x, y).first;
  if (!band) band = nearestBand(c, y);
  if (!band) return;
  const Rect b = bodyRect(c, *band);
  const double mx = snapHalf(std::max((x - b.x) / c.zoom - 2, 0.0));
  // Keeps the item's top at least 2 above the band's bottom. In a band 10 high at zoom 4, a drop
  // 60 pixels down is 15, less 1 is 14, and is held at 8.
  const double room = band->height - 2 > 0 ? band->height - 2 : 0.0;
  const double my = snapHalf(std::min(std::max((y - b.y) / c.zoom - 1, 0.0), room));
  ReportItemP item = newItemOfKind(c, label, mx, my);
  band->items.push_back(item);
  clampItem(c, *band, *item);
  selectItem(c, item);
  changed(c);
  kbgui::markDirty(&c);
}

ReportBandP targetBand(const ReportCanvas& c) {
  // A selected band a program has since removed is no target.
  if (c.selBand && std::find(c.design->bands.begin(), c.design->bands.end(), c.selBand) != c.design->bands.end())
    return c.selBand;
  // Without a usable selection the first band that is neither header nor footer is taken, and the
  // first band of all if there is no such band. The result is null only for a design without
  // bands.
  for (const ReportBandP& b : c.design->bands)
    if (b->name != "entete" && b->name != "pied") return b;
  return c.design->bands.empty() ? nullptr : c.design->bands.front();
}

// Measures vertically from the body of each band, with 0 for a point inside it. For bodies at 0 to
// 40 and 60 to 100, y = 45 is 5 from the first and 15 from the second.
ReportBandP nearestBand(const ReportCanvas& c, double y) {
  ReportBandP best;
  double bestD = 0;
  for (const BandGeometry& g : bandLayout(c)) {
    const ReportBandP& band = g.band;
    const Rect& b = g.body;
    double dist = 0;
    if (y < b.y)
      dist = b.y - y;
    else if (y > b.y + b.h)
      dist = y - (b.y + b.h);
    // The strict comparison keeps the earlier band when two are equally near.
    if (!best || dist < bestD) {
      best = band;
      bestD = dist;
    }
  }
  return best;
}

}  // namespace varno
