// The Grid's records: the grid control, its column controls, rows,
// conditional formats and visual rows, with the constructors and the row
// operations that every other grid module goes through.
//
// The Grid is the toolkit's editable table. Columns are controls of their
// own (registry ids, name, caption, visibility, grayed flag, colours); rows
// are plain values holding one text per column. Drawing, geometry, the
// editor and input live in the view modules of this folder; the control
// API by id, CSV and JSON live beside this file.
//
// Rows move only through the row operations declared at the end of this
// header (insertRows, deleteRows, clearRows, reorderRows, setBreak and
// sortBy on top of them). They are the one place that knows where a
// record went, so they carry `editRow` with its record, or, when the
// record is gone, close the editor and the choice list: an edit or a
// choice can never land in another record. Code outside them must not
// erase, insert or reorder `rows` itself.
//
// The visual rows and the footer and group aggregates walk the rows, too
// slow to redo on each frame of a large grid; they are kept with the data
// version they were built from. Every change to the cells, the row list, its order
// or the columns bumps `dataVersion` (the row operations, changeCell and
// addColumn do it; other code that writes cells calls dataChanged).
#pragma once

#include <cstdint>
#include <compare>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/control.h"

struct SDL_Texture;
struct SDL_Renderer;

namespace kbgui {

class Input;
class Grid;

// --- Enumerations (each stored in one byte; values outside the lists are
// kept as given and read as the modules that use them say) ----------------

enum GridColumnKind : std::uint8_t {
  ColumnText = 0,
  ColumnNumber = 1,
  ColumnDate = 2,   // eight digits: year, month, day
  ColumnImage = 3,  // the cell holds the path of a BMP file
  ColumnButton = 4,
  ColumnCombo = 5,  // a choice list
  ColumnCheck = 6,  // "1" or "true" in any case: ticked
};

enum FooterKind : std::uint8_t {
  FooterNone = 0,
  FooterSum = 1,
  FooterAverage = 2,
  FooterMin = 3,
  FooterMax = 4,
  FooterCount = 5,  // cells that are not blank
};

enum FormatOp : std::uint8_t {
  FormatEqual = 0,
  FormatNotEqual = 1,
  FormatLess = 2,
  FormatLessEqual = 3,
  FormatGreater = 4,
  FormatGreaterEqual = 5,
  FormatContains = 6,
  FormatEmpty = 7,
  FormatNotEmpty = 8,
};

enum EditMode : std::uint8_t {
  EditInherit = 0,
  EditReadOnly = 1,
  EditEditable = 2,
};

enum FillMode : std::uint8_t {
  FillProgram = 0,    // rows come from the program only
  FillManual = 1,     // Insert and Delete add and delete rows
  FillAutomatic = 2,  // imports may create columns on a grid that has some
};

// The number formatting accepts at most this many decimals; larger values
// are clamped where they enter (addColumn and the control API).
inline constexpr std::int64_t kMaxDecimals = 32;

// --- Records -------------------------------------------------------------------

// One data row, a value inside the grid's row list.
//
// Cells are read with cellText and written through cellSlot, never by
// indexing `cells`: a row may hold fewer texts than its grid has columns,
// and the cells it lacks read as "". Rows made by the program are padded to
// the column count; an import keeps only the cells its rows name, and a
// cell far past the end of `cells` goes to `far` instead of a run of empty
// texts: a file whose rows each carry a key of their own makes one column
// per row, and padding every row to every column cost rows × columns texts.
// Invariant: every column of `far` is at least cells.size(), ascending and
// unique; nothing shortens `cells`.
// The per-cell lists may be shorter than `cells`: a missing entry, a mode
// EditInherit and a colour of alpha 0 all mean "not set" for that cell.
struct GridRow {
  std::vector<std::string> cells;
  std::vector<std::pair<std::int64_t, std::string>> far;
  std::uint8_t editMode = EditInherit;  // EditMode
  std::vector<std::uint8_t> cellModes;  // EditMode per column index
  std::vector<Color> cellBack;          // background per column index
  std::vector<Color> cellFore;          // text colour per column index
  bool selected = false;
  bool modified = false;  // a cell changed since the last Validate
};

// Conditional colours: when the text of cell `column` passes `op` against
// `value`, `back` and `fore` (alpha 0: unchanged) colour that cell, or the
// whole row.
struct GridFormat {
  std::int64_t column = -1;       // 0-based; any other value never matches
  std::uint8_t op = FormatEqual;  // FormatOp
  std::string value;
  Color back;
  Color fore;
  bool wholeRow = false;
};

// One row as shown: a data row (first == last == its row index) or a break
// header row covering the rows first..last.
struct VisualRow {
  bool isBreak = false;
  std::int64_t first = 0;
  std::int64_t last = 0;
  friend bool operator==(const VisualRow&, const VisualRow&) = default;
};

// What `visual` was built from: rebuilt when any of it differs. The break
// column and row count are part of it so that a change made without
// dataChanged to either still shows.
struct VisualKey {
  std::uint64_t version = 0;  // 0: never built (dataVersion starts at 1)
  std::int64_t breakColumn = -1;
  std::size_t rowCount = 0;
  friend bool operator==(const VisualKey&, const VisualKey&) = default;
};

// What an aggregate was computed over: a column, a FooterKind and the
// rows first..last (last -1: to the end, as for the footer).
struct AggregateKey {
  std::int64_t column = 0;
  std::uint8_t kind = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  friend auto operator<=>(const AggregateKey&, const AggregateKey&) = default;
};

// An image cell's texture, cached by file path; a failed load is cached too
// (texture nil, size 0 x 0) so that the file is not tried again.
struct GridTexture {
  SDL_Texture* texture = nullptr;
  double width = 0;
  double height = 0;
};

// A column of a Grid, a control of its own. Of the Control fields it uses
// name (the column name), text (the caption), requestedWidth (the width),
// visible, grayed (read-only unless its row or cell allows editing), the
// text colour option (caption), the accent option (ticked check boxes) and
// rect (its header cell, set by the drawing).
//
// Invariant: the column sits in its grid's `columns` at the same place for
// its whole life; `decimals` lies in ..kMaxDecimals.
class GridColumn : public Control {
 public:
  GridColumn();

  std::weak_ptr<Grid> grid;             // the owning grid; weak: the grid holds the column
  std::uint8_t kind = ColumnText;       // GridColumnKind
  std::uint8_t editMode = EditInherit;  // EditMode
  std::uint8_t align = 0;               // 0 left, 1 centre, 2 right
  std::int64_t decimals = -1;           // below 0: the text as typed
  std::vector<std::string> choices;     // of a combo column
  std::string buttonCaption;            // of button cells; empty: the cell text
  std::uint8_t footer = FooterNone;     // FooterKind
  bool sortable = true;                 // a header click sorts by it

  std::string typeName() override;  // "Grid Column"
};

// The editable table. Row and column indices are 0-based inside the grid;
// events and the control API add 1.
//
// Invariants:
// - every row has at least one cell per column (see GridRow);
// - `displayOrder` is a permutation of the column indices;
// - `currentCol` is a column index whenever there is a column; `currentRow`
//   is -1 or any index, every reader checks it against the rows;
// - while `editing` or `choiceOpen` is set, `editRow` is the index of the
//   record being edited: the row operations below move it with its record
//   or end the edit and close the choice list when the record goes;
// - `visual` is brought up to date (updateVisual) before every use; while
//   `visualKey` equals (dataVersion, breakColumn, row count), `visual` is
//   what buildVisual gives for the current rows and break column;
// - `dataVersion` changes whenever a cell, the row list, its order or the
//   column list changes;
// - the reveal flags are set only while the grid has no viewport (an empty
//   rect) and cleared by the first drawing after a layout gives it one.
class Grid : public Control {
 public:
  Grid(bool multiSelect, bool editable, std::uint8_t fillMode);

  std::vector<std::shared_ptr<GridColumn>> columns;  // creation order; index never changes
  std::vector<std::int64_t> displayOrder;            // column indices, left to right
  std::vector<GridRow> rows;
  std::int64_t currentRow = -1;
  std::int64_t currentCol = 0;  // a column index, not a display position
  bool multiSelect = false;
  bool editable = false;                // last step of the edit-right resolution
  std::uint8_t fillMode = FillProgram;  // FillMode
  std::vector<GridFormat> formats;      // tested in list order
  std::int64_t breakColumn = -1;        // rows grouped by its text; -1 none
  std::int64_t sortColumn = -1;         // of the last sort; -1 none
  bool sortAscending = true;
  bool striped = true;
  std::int64_t scrollRow = 0;  // first visual row shown
  double scrollX = 0;          // pixels, never below 0
  // The current row / column is to be brought into view once the grid has
  // been laid out (a request made before that had no viewport to use).
  bool revealRowPending = false;
  bool revealColPending = false;
  bool editing = false;           // the in-place editor is open
  std::int64_t editRow = 0;       // row of the open editor or choice list
  std::int64_t editCol = 0;       // column of the open editor or choice list
  std::shared_ptr<Input> editor;  // the in-place editor, never in the control tree
  bool choiceOpen = false;        // the choice list is open for editRow, editCol
  std::int64_t resizeCol = -1;    // column whose width is dragged; -1 none
  double resizeStartX = 0;
  double resizeStartWidth = 0;
  std::int64_t pressedCol = -1;  // header pressed, not yet released; -1 none
  double pressStartX = 0;
  bool draggingCol = false;       // the pressed header moved into a column drag
  std::int64_t anchorRow = 0;     // fixed end of a Shift-extended selection
  std::vector<VisualRow> visual;  // rows as shown, brought up to date before each use
  VisualKey visualKey;            // what `visual` was built from
  std::uint64_t dataVersion = 1;  // bumped by dataChanged
  // Footer and group aggregates of the data version aggregatesVersion;
  // emptied when the data changed (see cachedAggregate).
  std::map<AggregateKey, double> aggregates;
  std::uint64_t aggregatesVersion = 0;
  std::map<std::string, GridTexture> textureCache;  // image cells by file path
  SDL_Renderer* textureRenderer = nullptr;          // the renderer textureCache was made on

  std::int64_t rowCount() const { return static_cast<std::int64_t>(rows.size()); }
  std::int64_t columnCount() const { return static_cast<std::int64_t>(columns.size()); }
  bool validRow(std::int64_t r) const { return r >= 0 && r < rowCount(); }
  bool validColumn(std::int64_t c) const { return c >= 0 && c < columnCount(); }

  // --- The Control operations (input and drawing in the view modules) ------
  void onAttach(Window* w) override;  // attaches every column to the same window
  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  void onText(const std::string& s) override;
  bool onWheel(double dx, double dy) override;
  void onFocus(bool gained) override;
  bool acceptsText() override;
  int mouseCursor(double x, double y) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;  // "Grid"
  HitInfo hitInfo(double x, double y) override;
  void onPopupChoice(int index, const std::string& text) override;
};

// --- Constructors and small routines ---------------------------------------------

// A grid with the initial values of the record and its own editor.
std::shared_ptr<Grid> newGrid(bool multiSelect, bool editable, std::uint8_t fillMode);

// Appends a column (caption defaults to the name; decimals clamped to
// kMaxDecimals), gives every row one more "" cell and attaches the column
// to the grid's window, which gives it a registry id even without one.
std::shared_ptr<GridColumn> addColumn(Grid& g, const std::string& name, const std::string& caption, std::uint8_t kind,
                                      double width, const std::vector<std::string>& choices, std::int64_t decimals);

// A row holding a copy of the cells, padded with "" to the column count.
GridRow newRow(const Grid& g, std::vector<std::string> cells);
// Appends "" until `cells` has one entry per column; keeps longer lists.
void ensureCells(const Grid& g, std::vector<std::string>& cells);
// The text of the row's cell in that column ("" for a cell it lacks).
const std::string& cellText(const GridRow& r, std::int64_t column);
// The row's cell in that column, made when the row lacks it; valid until
// the row's next cellSlot.
std::string& cellSlot(GridRow& r, std::int64_t column);
// Every cell of the row, at least one per column of the grid.
std::vector<std::string> rowCells(const Grid& g, const GridRow& r);

// displayOrder without the hidden columns.
std::vector<std::int64_t> shownColumns(const Grid& g);
// max(24, the requested width); 24 for a width that is not a number.
double colWidth(const Grid& g, std::int64_t column);
// The sum of colWidth over the shown columns.
double totalWidth(const Grid& g);

// 0-based index of the first column whose name equals the text ignoring
// ASCII case, else of the first whose caption does; -1 for none.
std::int64_t columnIndex(const Grid& g, std::string_view text);

// columnIndex for many texts, as the imports look a name up per field:
// the names and captions are indexed once, and a column the import adds is
// indexed by `added`, so that a header of n names costs n lookups instead
// of n scans of the columns.
class ColumnLookup {
 public:
  explicit ColumnLookup(const Grid& g);
  std::int64_t find(std::string_view text) const;
  // The grid's last column was just added.
  void added(const Grid& g);

 private:
  void index(const Grid& g, std::size_t column);
  std::unordered_map<std::string, std::int64_t> names_, captions_;  // lower-cased, first column
};

// Records that cells, rows, their order or the columns changed: the
// visual rows and the footer aggregates are computed anew when next used.
inline void dataChanged(Grid& g) { ++g.dataVersion; }

// --- Row operations: the only code that adds, removes or reorders rows ---------

// Appends a row of the cells; gives the new row count.
std::int64_t addLine(Grid& g, std::vector<std::string> cells);
// Inserts a row at clamp(at, 0, row count). The current row and the open
// edit or choice stay on their records.
void insertRow(Grid& g, std::int64_t at, std::vector<std::string> cells);
// Removes one row (nothing for an index out of range). An edit or choice
// on it is closed, on another row it follows its record; the current row
// keeps its number, clamped to the last row.
void deleteRow(Grid& g, std::int64_t row);
// Removes every selected row; gives how many went. As deleteRow for the
// edit, the choice and the current row; the new current row, when there
// is one, is selected.
std::int64_t deleteSelectedRows(Grid& g);
// Empties the rows: current row -1, scrollRow 0, no sort mark, edit and
// choice closed.
void clearRows(Grid& g);
// Reorders the rows: the new row i is the old row order[i] (order must be
// a permutation of the row indices; anything else changes nothing). The
// current row and the open edit or choice follow their records.
void reorderRows(Grid& g, const std::vector<std::int64_t>& order);
// Sets the break column for a valid index and sorts so that groups form;
// any other index removes the break and keeps the order.
void setBreak(Grid& g, std::int64_t column);

// Stable sort by the break column first (always ascending), then by the
// column (descending when asked). A valid column becomes sortColumn; a
// negative one sorts by the break alone and keeps the sort settings.
void sortBy(Grid& g, std::int64_t column, bool ascending);
// The order of two cell texts of a column: numbers for number and check
// columns when both parse, else the texts with ASCII letters folded.
int compareCells(const GridColumn& c, std::string_view a, std::string_view b);

// --- Edit state and record changes shared with the view --------------------------

// Closes the editor without storing (editing and the editor's focus off).
void cancelEdit(Grid& g);
// Closes the choice list: choiceOpen off, and the window's popup closed
// when it is the list this grid opened.
void closeChoice(Grid& g);
// Both: the edit and the choice are over.
void endEdit(Grid& g);

// Stores a text in a cell when it differs: the row becomes modified and
// Change (row + 1, text, column + 1) is sent.
void changeCell(Grid& g, std::int64_t row, std::int64_t column, const std::string& text);
// Sends Validate (row + 1, the cells joined by tabs) for a modified row
// and clears its flag.
void validateRow(Grid& g, std::int64_t row);
// Selects a row (the others lose their flag unless extend on a multi-select
// grid); currentRow becomes the given index in every case. No event.
void selectRow(Grid& g, std::int64_t row, bool extend);
// Moves a column to a position of the display order (clamped).
void moveColumn(Grid& g, std::int64_t column, std::int64_t position);
// The row's cells joined by tab characters.
std::string rowText(const Grid& g, std::int64_t row);

// --- Operations of the view half the API uses (geometry and editor modules) --------

// Scroll rules that keep a row or a column in view.
void ensureRowVisible(Grid& g, const Theme& theme, std::int64_t row);
void ensureColVisible(Grid& g, std::int64_t column);
// The current row / column brought into view, at once or, before the
// grid's first layout, at its first drawing (grid_geometry.h).
void revealCurrentRow(Grid& g);
void revealCurrentColumn(Grid& g);
// Opens the editor, the choice list or toggles a check cell.
void startEdit(Grid& g, std::int64_t row, std::int64_t column, const std::string& text, bool useText);
// Stores an open edit in editRow, editCol by the column's kind.
void commitEdit(Grid& g);

}  // namespace kbgui
