// The editable data grid of the package: its constructor, the word tables
// that turn the script's French (and English) words into the grid's small
// enumerations, the reader of column arguments, and the method rows.
//
// The grid itself lives in the toolkit (gui/controls/grid/); everything
// here reaches it through grid_api.h by its handle, so columns and rows
// given to a grid before it is placed are kept and shown once it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gui/controls/grid/grid_api.h"
#include "lang/api.h"

namespace varno::ui {

// --- Word tables (ASCII lower-cased, compared whole; unknown words give
// the default named on each line, never an error) -------------------------
std::uint8_t gridKindOf(const std::string& name);  // text column
std::uint8_t footerOf(const std::string& name);    // sum
std::uint8_t compareOf(const std::string& name);   // not empty
std::uint8_t editModeOf(const std::string& name);  // inherit
std::uint8_t fillModeOf(const std::string& name);  // program

// --- Column arguments ------------------------------------------------------------
// A column given by a script: a string is always a name (even "2"), found
// by name then caption ignoring case; anything else is a 1-based number
// through toInteger (vrai is 1, 2.0 is 2). apply calls the name or the
// number form of a grid operation, which are overloads of the same name.
struct GridColRef {
  bool byName = false;
  std::string name;
  std::int64_t number = 0;

  template <typename F>
  decltype(auto) apply(F&& f) const {
    return byName ? f(name) : f(number);
  }
};
// Raises "colonne attendue (nom ou index)" for nil, a missing argument, a
// table, 2.5 ...
GridColRef gridColOf(const Value& v);

// The footer's aggregate as the runtime's float text, an integral value
// ending in ".0" ("6.0", "3.5", "nan", "inf").
std::string footerNumberText(double x);

// --- Constructor and methods ------------------------------------------------------
// Adds the "grille" methods, rows first then the exchange methods.
struct MethodRow;  // method_rows.h
std::span<const MethodRow> gridMethodRows();
std::span<const MethodRow> gridExchangeMethodRows();

}  // namespace varno::ui
