// The Grid's CSV exchange, and the whole-file reading and writing that the
// CSV and JSON exchanges share.
//
// Export writes the stored cell texts (never the shown values) of every
// column in creation order, one line per row, LF line ends, a header of
// column names on request; a field is quoted only when it holds the
// separator, a double quote, CR or LF. Import never fails: a byte-wise
// state machine decides what every byte means, fields map to columns by
// header name, and missing columns are created (number or text, guessed
// from the data) where the grid allows it. Texts are bytes: no character
// set is assumed, no byte-order mark is written or removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

// The text as one CSV field.
std::string csvField(std::string_view text, char sep);
// The whole grid as CSV text; always ends with LF.
std::string toCsv(const Grid& g, char sep, bool header);

using CsvRecords = std::vector<std::vector<std::string>>;
// CRLF and LF end lines (CR outside quotes is dropped anywhere); a double
// quote opens a quoted part anywhere in a field; an unterminated quote
// runs to the end of the text. Empty text gives no record.
CsvRecords parseCsvText(std::string_view text, char sep);

// One column index per header name (-1: the field is dropped), creating
// columns where the grid allows it (no columns yet, or FillAutomatic).
std::vector<std::int64_t> mapColumns(Grid& g, const std::vector<std::string>& names, const CsvRecords& records,
                                     std::size_t firstRecord);
// Imports the text; gives the number of data records. No records: the grid
// is not changed, even without append.
std::int64_t fromCsv(Grid& g, std::string_view text, char sep, bool header, bool append);

// The whole content of a file; false when it cannot be read (missing, a
// folder, not readable, an I/O error).
bool readText(const std::string& path, std::string& out);
// Replaces the file's content safely (a temporary file renamed over it;
// in place only when the folder takes no new file); false on failure.
bool writeText(const std::string& path, const std::string& text);

}  // namespace kbgui
