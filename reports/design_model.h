// The report design model: a design (page format and margins in its
// properties), its bands in page order, and each band's positioned items.
//
// Invariants:
// - Every design, band and item made here takes its uid from one
//   process-wide counter (nextUid), so no two of them share a uid in a
//   process; uids are never written to files, and a design read again
//   gets fresh ones.
// - A property list holds each key at most once (setIn keeps that); keys
//   outside the catalogue are kept and saved like the others.
// - Names are not checked here: a design read from a file may hold any
//   bytes in its names. Whatever writes a name into source code
//   neutralises it there (design_file).
// - No locks: a design is used by one thread at a time; only the uid
//   counter is shared, and it is atomic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varno {

// (key, value) texts in the order first set.
using PropList = std::vector<std::pair<std::string, std::string>>;

struct ReportItem {
  int64_t uid = 0;
  std::string kind;  // "texte", "rectangle", "ligne", "image" or anything else (no properties)
  std::string name;
  double x = 0, y = 0, w = 0, h = 0;  // millimetres, from the top-left corner of the band's strip
  PropList props;
};
using ReportItemP = std::shared_ptr<ReportItem>;

struct ReportBand {
  int64_t uid = 0;
  std::string name;   // "entete" and "pied" are the page header and footer
  double height = 0;  // millimetres
  PropList props;
  std::vector<ReportItemP> items;  // drawing order, first drawn first
};
using ReportBandP = std::shared_ptr<ReportBand>;

struct ReportDesign {
  int64_t uid = 0;
  std::string name;
  PropList props;
  std::vector<ReportBandP> bands;  // page order, top first
};
using ReportDesignP = std::shared_ptr<ReportDesign>;

// The next identity: 1 for the first object of the process.
int64_t nextUid();

// A design with a fresh uid, no properties and no bands.
ReportDesignP newDesign(std::string name);
ReportBandP newBand(std::string name, double height);
ReportItemP newItem(std::string kind, std::string name, double x, double y, double w, double h);

// The first band whose name equals `name` with ASCII letters compared
// without case; failing that, "entête" and "en-tête" (ASCII letters
// lowered) stand for "entete". Null when none.
ReportBandP findBand(const ReportDesign& design, std::string_view name);
// `base` when findBand does not find it, else base2, base3, ...
std::string uniqueBandName(const ReportDesign& design, const std::string& base);
// Every item of every band, bands in order.
std::vector<ReportItemP> allItems(const ReportDesign& design);
// The prefix of the kind (texte, cadre, trait, image, else element)
// followed by the first n >= 1 that no item of the design is named,
// ASCII case ignored.
std::string uniqueItemName(const ReportDesign& design, std::string_view kind);
// An ASCII letter, then ASCII letters, digits and "_".
bool isName(std::string_view text);

}  // namespace varno
