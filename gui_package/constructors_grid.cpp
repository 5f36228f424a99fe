// The grid's word tables and the shared readers of the
// grid methods (column argument, footer number text).

#include <cmath>

#include "gui/controls/grid/grid_model.h"
#include "gui_package/grid_package.h"
#include "gui_package/ui.h"
#include "lang/number_text.h"

namespace varno::ui {

std::uint8_t gridKindOf(const std::string& name) {
  std::string n = asciiLower(name);
  if (n == "nombre" || n == "number") return kbgui::ColumnNumber;
  if (n == "date") return kbgui::ColumnDate;
  if (n == "image") return kbgui::ColumnImage;
  if (n == "bouton" || n == "button") return kbgui::ColumnButton;
  if (n == "combo") return kbgui::ColumnCombo;
  if (n == "case" || n == "coche" || n == "check" || n == "checkbox") return kbgui::ColumnCheck;
  return kbgui::ColumnText;
}

// There is no word for "no footer": a footer, once set, stays an aggregate.
std::uint8_t footerOf(const std::string& name) {
  std::string n = asciiLower(name);
  if (n == "moyenne" || n == "average" || n == "avg") return kbgui::FooterAverage;
  if (n == "min") return kbgui::FooterMin;
  if (n == "max") return kbgui::FooterMax;
  if (n == "nombre" || n == "count") return kbgui::FooterCount;
  return kbgui::FooterSum;
}

std::uint8_t compareOf(const std::string& name) {
  std::string n = asciiLower(name);
  if (n == "=" || n == "==" || n == "egal" || n == "equals") return kbgui::FormatEqual;
  if (n == "<>" || n == "!=" || n == "~=" || n == "different" || n == "notequals") return kbgui::FormatNotEqual;
  if (n == "<") return kbgui::FormatLess;
  if (n == "<=") return kbgui::FormatLessEqual;
  if (n == ">") return kbgui::FormatGreater;
  if (n == ">=") return kbgui::FormatGreaterEqual;
  if (n == "contient" || n == "contains") return kbgui::FormatContains;
  if (n == "vide" || n == "empty") return kbgui::FormatEmpty;
  return kbgui::FormatNotEmpty;
}

std::uint8_t editModeOf(const std::string& name) {
  std::string n = asciiLower(name);
  if (n == "lecture" || n == "lectureseule" || n == "readonly") return kbgui::EditReadOnly;
  if (n == "modifiable" || n == "editable") return kbgui::EditEditable;
  return kbgui::EditInherit;
}

std::uint8_t fillModeOf(const std::string& name) {
  std::string n = asciiLower(name);
  if (n == "manuel" || n == "manual") return kbgui::FillManual;
  if (n == "automatique" || n == "automatic") return kbgui::FillAutomatic;
  return kbgui::FillProgram;
}

GridColRef gridColOf(const Value& v) {
  GridColRef ref;
  if (v.kind == vkStr) {
    ref.byName = true;
    ref.name = std::string(v.str());
    return ref;
  }
  bool ok = false;
  ref.number = toInteger(v, ok);
  if (!ok) rtError("colonne attendue (nom ou index)");
  return ref;
}

std::string footerNumberText(double x) {
  std::string text = fmtNumber(x);
  // fmtNumber writes integral values below 10^15 as bare digits; a float
  // keeps its ".0" here so that the caller can tell it from a count.
  if (std::isfinite(x) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace varno::ui
