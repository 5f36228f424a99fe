// The property catalogue of report designs and the readers that turn
// property texts into numbers, flags, colours, fonts and page sizes.
//
// Invariants:
// - Every value is stored as text whatever its kind; reading never fails
//   (a missing key gives the catalogue default, an unreadable value its
//   fallback) and writing never validates.
// - The catalogue lists are built anew at each call and belong to the
//   caller; their order is the inspector's order.
// - fnum reads "nan", "inf" and huge exponents as the IEEE values and does
//   not range-check: the consumers (the PDF writer's number clamp, the
//   designer's visible-range drawing) saturate what they draw.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/design_model.h"
#include "reports/pdfwriter.h"
#include "base/propdef.h"

namespace varno {

// The names of the design properties, as design files store them. The
// catalogue's rows, the report run and the designer's canvas all name a
// property through these, so that each word is written once.
namespace rprop {
// The report's.
inline constexpr std::string_view kFormat = "format";
inline constexpr std::string_view kOrientation = "orientation";
inline constexpr std::string_view kMarginTop = "margehaut";
inline constexpr std::string_view kMarginBottom = "margebas";
inline constexpr std::string_view kMarginLeft = "margegauche";
inline constexpr std::string_view kMarginRight = "margedroite";
// A band's.
inline constexpr std::string_view kGrows = "extensible";
inline constexpr std::string_view kBreakBefore = "sautavant";
// A band's and an item's: the colour its area is filled with.
inline constexpr std::string_view kBackground = "fond";
// An item's.
inline constexpr std::string_view kText = "texte";
inline constexpr std::string_view kFont = "police";
inline constexpr std::string_view kSize = "taille";
inline constexpr std::string_view kBold = "gras";
inline constexpr std::string_view kItalic = "italique";
inline constexpr std::string_view kUnderline = "souligne";
inline constexpr std::string_view kAlign = "alignement";
inline constexpr std::string_view kVertical = "vertical";
inline constexpr std::string_view kWrap = "retour";
inline constexpr std::string_view kColour = "couleur";
inline constexpr std::string_view kBorder = "bordure";
inline constexpr std::string_view kThickness = "epaisseur";
inline constexpr std::string_view kRadius = "rayon";
inline constexpr std::string_view kDashed = "pointille";
inline constexpr std::string_view kPath = "chemin";
inline constexpr std::string_view kMode = "mode";
}  // namespace rprop

std::vector<PropDef> reportProps();
std::vector<PropDef> bandProps();
// The properties of an item kind (compared exactly); none for other kinds.
std::vector<PropDef> itemProps(std::string_view kind);

// The value of the pair with that key (even empty), else the default of
// the definition of that name, else "".
std::string getIn(const PropList& props, const std::vector<PropDef>& defs, std::string_view key);
std::string getProp(const ReportDesign& design, std::string_view key);
std::string getProp(const ReportBand& band, std::string_view key);
std::string getProp(const ReportItem& item, std::string_view key);
// The same value as a view: of the item's (band's) own text, or of the
// catalogue's default; valid while the item's properties stay unchanged.
std::string_view propView(const ReportBand& band, std::string_view key);
std::string_view propView(const ReportItem& item, std::string_view key);

// Replaces the value of the pair with that key in place, else appends it.
void setIn(PropList& props, std::string_view key, std::string value);
void setProp(ReportDesign& design, std::string_view key, std::string value);
void setProp(ReportBand& band, std::string_view key, std::string value);
void setProp(ReportItem& item, std::string_view key, std::string value);

// true, 1, vrai, oui, yes after trimming, ASCII case ignored.
bool isTrueProp(std::string_view text);
// The number of the text (decimal comma allowed, underscores between
// digits ignored, nan and inf), else `fallback`.
double fnum(std::string_view text, double fallback);
// "#RRGGBB" (or "#RRGGBBAA", alpha not read) as components in 0..1.
std::optional<pdf::PdfRgb> rgbOf(std::string_view text);

// Page width and height in millimetres, orientation applied.
std::pair<double, double> pageSize(const ReportDesign& design);
double marginTop(const ReportDesign& design);
double marginBottom(const ReportDesign& design);
double marginLeft(const ReportDesign& design);
double marginRight(const ReportDesign& design);
// The width of the printable strip every band has.
double bandWidth(const ReportDesign& design);
// The standard font index of a text item.
int textFont(const ReportItem& item);
// The font size in points, at least 3.
double textSize(const ReportItem& item);

}  // namespace varno
