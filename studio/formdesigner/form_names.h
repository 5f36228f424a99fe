// Control names and code literals: the first free name of a new control,
// the names the generated form source derives from the form's name, and the
// Varno+ literals of property values (which are always text).
//
// Literals are the only way a property value reaches generated source, so
// each one is a single complete token: a quoted text with its quote,
// backslash and line breaks escaped, a finite decimal number, vrai or faux,
// or a brace list of quoted texts. Pure text operations; none raises.
#pragma once

#include <string>
#include <string_view>

#include "gui_package/kinds.h"
#include "studio/formdesigner/form_model.h"

namespace varno {

struct KindView;

// The prefix the kind's row names ("btn" for "bouton"); another kind (the
// window, a user kind) gives its own first three bytes in ASCII lower case,
// or "ctl" when it is shorter.
std::string namePrefix(const std::string& kind);
// The prefix followed by the first i = 1, 2... that no node of the model
// carries, letter case ignored.
std::string uniqueName(const FormModel& model, const std::string& kind);
// "form" + the name in ASCII lower case: the global the form source fills.
std::string formVar(const std::string& formName);
// "FORM" + the name in ASCII upper case + "_OUVRIR": its opening function.
std::string openProc(const std::string& formName);

// A double-quoted literal: tab, line feed, quote and backslash escaped,
// carriage returns dropped, every other byte copied.
std::string lit(std::string_view text);
// The finite decimal number written in the text (blanks trimmed, "," read
// as "."), else the fallback: infinities, NaN, hexadecimal and numbers out
// of range are not numbers here.
double pnum(std::string_view text, double fallback);
// An integer below 10^15 in decimal, else fixed with 4 decimals, trailing
// zeros and point removed.
std::string numLit(double x);
// "vrai" when isTrue holds, else "faux".
std::string boolLit(std::string_view text);
// The items of listOf, each through lit, joined with ", ".
std::string listLits(std::string_view text);
// The literal of a node's property value, by the kind of its definition.
std::string valueLit(const FormNode& node, const std::string& key);
// Whether the node's value of the property equals the catalogue default
// (numbers as floats, booleans by isTrue); true for an undefined key.
bool isDefault(const FormNode& node, const std::string& key);

// The same two against a kind already resolved (the caller holds the GUI
// lock while it uses the view).
std::string valueLitIn(const FormNode& node, const KindView& view, const std::string& key);
bool isDefaultIn(const FormNode& node, const KindView& view, const std::string& key);
// getProp against a resolved kind: a view into the node or the catalogue,
// valid while both stay unchanged.
std::string_view propIn(const FormNode& node, const KindView& view, std::string_view key);
// The text of a value of the kind's row for the node: its property, or the
// value the constructor starts from when the kind has no such property (a
// grid's fill mode, a Markdown view's file).
std::string_view paramIn(const FormNode& node, const KindView& view, const ui::KindParam& param);

}  // namespace varno
