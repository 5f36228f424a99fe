// The design file: a report design saved as Varno+ source ("etat_" + name
// + ".prg") made of a few comment lines for the programmer and a function
// "ETAT_" + NAME that returns the design as JSON in a long-bracket string.
// The project compiles that file with its other sources, so whatever a
// design's names hold must come out as data, never as code.
//
// Invariants:
// - The JSON tree has its keys in a fixed order and is laid out by the
//   project's JSON writer (two-space indent, "k": v, {} and [] when
//   empty, shortest doubles with ".0" on whole numbers, no final line
//   feed); every "]]" in it is written "]\u005D", so the long bracket
//   closes only where the file closes it.
// - In the comment lines every byte below 0x20 and 0x7F is written as a
//   blank and "[[" never occurs, so a name can neither end a comment nor
//   open the long bracket early; the function name holds only ASCII
//   letters, digits and "_".
// - Reading never raises: a text that is no design gives null, and every
//   member of the wrong type takes its default. Every object read gets a
//   fresh uid.
#pragma once

#include <string>
#include <string_view>

#include "base/json_tree.h"
#include "reports/design_model.h"

namespace varno {

JsonNode propsJson(const PropList& props);
JsonNode toJson(const ReportDesign& design);
std::string generateReportCode(const ReportDesign& design);

// "ETAT_" + the name with its ASCII letters upper-cased.
std::string reportProc(std::string_view name);
// "etat_" + the name + ".prg".
std::string reportFileName(std::string_view name);

// The design of a source file or of a bare JSON text, or null.
ReportDesignP parseReportCode(std::string_view text);
ReportDesignP fromJson(const JsonNode& tree);
// The members of an object as (key, text) pairs; empty for anything else.
PropList readProps(const JsonNode* node);

// The default design of a new report.
ReportDesignP newReport(std::string name);

}  // namespace varno
