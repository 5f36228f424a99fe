// The Grid's CSV: quoting, export shape, the parser's byte rules, column
// creation on import, files, and round trips through Python's csv module.
#include <gtest/gtest.h>

#include "gui/controls/grid/grid_api.h"
#include "gui/controls/grid/grid_csv.h"
#include "gui/controls/grid/grid_json.h"
#include "tests/gui/controls/grid/grid_fixture.h"
#include "tests/gui/controls/grid/python_check.h"

namespace kbgui {
namespace {

using testgrid::GridFixture;
using testgrid::TempDir;
using Records = CsvRecords;

std::vector<std::string> column(const Grid& g, std::size_t c) {
  std::vector<std::string> out;
  for (const GridRow& r : g.rows) out.push_back(cellText(r, static_cast<std::int64_t>(c)));
  return out;
}

TEST(GridCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<const char*, const char*> cases[] = {
      {"a,b", "\"a,b\""},   {"\"hi\"", "\"\"\"hi\"\"\""},
      {"a\nb", "\"a\nb\""}, {"a\rb", "\"a\rb\""},
      {"a;b", "a;b"},       {"", ""},
      {" é ", " é "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(csvField(in, ','), out) << in;
  EXPECT_EQ(csvField("a;b", ';'), "\"a;b\"");
}

TEST(GridCsv, ParserRules) {
  const std::pair<const char*, Records> cases[] = {
      {"a,\"b\"\"c\",d", {{"a", "b\"c", "d"}}},
      {"a,x\"y,z\"w", {{"a", "xy,zw"}}},  // a quote opens mid-field
      {"1,2\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}},
      {"1,2\n3,4", {{"1", "2"}, {"3", "4"}}},
      {"a\rb\n", {{"ab"}}},                // a lone CR is dropped, no line end
      {"a\n\nb\n", {{"a"}, {""}, {"b"}}},  // an empty line: one empty field
      {"", {}},
      {"\n", {{""}}},
      {",", {{"", ""}}},
      {"a,\"b\nc", {{"a", "b\nc"}}},  // unterminated: to the end
      {"\"\"", {{""}}},
      {"\"a\r\nb\"\r\n", {{"a\r\nb"}}},  // CR kept inside quotes
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseCsvText(text, ','), want) << text;
}

TEST_F(GridFixture, CsvExportWritesStoredCellsByCreationOrder) {
  GuiLock hold;
  addColumn(*grid, "A", "Alpha", ColumnText, 50, {}, -1);
  addColumn(*grid, "B", "Beta", ColumnDate, 50, {}, -1);
  addColumn(*grid, "C", "", ColumnNumber, 50, {}, 2);
  grid->columns[2]->visible = false;
  grid->displayOrder = {2, 1, 0};
  addLine(*grid, {"x", "20240131", "3,5"});
  EXPECT_EQ(toCsv(*grid, ',', true), "A,B,C\nx,20240131,\"3,5\"\n");
  EXPECT_EQ(toCsv(*grid, ';', false), "x;20240131;3,5\n");
  clearRows(*grid);
  EXPECT_EQ(toCsv(*grid, ',', false), "\n");
  EXPECT_EQ(toCsv(*newGrid(false, false, 0), ',', true), "\n");
}

TEST_F(GridFixture, CsvImportCreatesColumnsOnlyWhereAllowed) {
  GuiLock hold;
  EXPECT_EQ(fromCsv(*grid, "A,B\n1,2\n3,x\n", ',', true, false), 2);
  ASSERT_EQ(grid->columnCount(), 2);
  EXPECT_EQ(grid->columns[0]->kind, ColumnNumber);
  EXPECT_EQ(grid->columns[1]->kind, ColumnText);
  EXPECT_EQ(grid->columns[0]->requestedWidth, 120);
  EXPECT_EQ(grid->columns[0]->decimals, -1);
  EXPECT_EQ(grid->columns[1]->text, "B");
  EXPECT_EQ(column(*grid, 1), (std::vector<std::string>{"2", "x"}));
  EXPECT_FALSE(grid->rows[0].modified);

  // Columns exist and the grid is not automatic: unknown names are dropped;
  // names match in any case, and by caption.
  grid->fillMode = FillManual;
  grid->columns[1]->text = "Bee";
  EXPECT_EQ(fromCsv(*grid, "a,zz,BEE\n5,lost,y\n", ',', true, true), 1);
  EXPECT_EQ(grid->columnCount(), 2);
  EXPECT_EQ(rowCells(*grid, grid->rows[2]), (std::vector<std::string>{"5", "y"}));

  // Automatic: new names become columns, older rows get empty cells; an
  // empty header field is dropped; a short record leaves "".
  grid->fillMode = FillAutomatic;
  EXPECT_EQ(fromCsv(*grid, "A,,New\n7,skip\n", ',', true, true), 1);
  ASSERT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(grid->columns[2]->kind, ColumnText);  // no value: text
  EXPECT_EQ(rowCells(*grid, grid->rows[0]), (std::vector<std::string>{"1", "2", ""}));
  EXPECT_EQ(rowCells(*grid, grid->rows[3]), (std::vector<std::string>{"7", "", ""}));

  // Only a header: rows cleared, nothing imported. Empty text: no change.
  EXPECT_EQ(fromCsv(*grid, "A\n", ',', true, false), 0);
  EXPECT_EQ(grid->rowCount(), 0);
  addLine(*grid, {"keep"});
  EXPECT_EQ(fromCsv(*grid, "", ',', true, false), 0);
  EXPECT_EQ(grid->rowCount(), 1);
}

TEST_F(GridFixture, CsvWithoutHeaderNamesFieldsByColumnOrPlace) {
  GuiLock hold;
  addColumn(*grid, "a", "", ColumnText, 50, {}, -1);
  addColumn(*grid, "b", "", ColumnText, 50, {}, -1);
  grid->fillMode = FillProgram;
  EXPECT_EQ(fromCsv(*grid, "1,2,3\n4\n", ',', false, false), 2);
  EXPECT_EQ(grid->columnCount(), 2);  // Column3 not allowed
  EXPECT_EQ(rowCells(*grid, grid->rows[1]), (std::vector<std::string>{"4", ""}));
  grid->fillMode = FillAutomatic;
  EXPECT_EQ(fromCsv(*grid, "1,2,3\n", ',', false, false), 1);
  ASSERT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(grid->columns[2]->name, "Column3");
  EXPECT_EQ(grid->columns[2]->kind, ColumnNumber);
}

// A wide header over short records: each row holds the cells its record
// gives (padding every row to the header cost rows x names texts), the
// others read as "", and the export is the full table all the same.
TEST_F(GridFixture, CsvShortRowsStayShortAndReadAsEmptyCells) {
  GuiLock hold;
  std::string text = "h0";
  for (int i = 1; i < 200; ++i) text += ",h" + std::to_string(i);
  text += "\n1\n2,x\n";
  ASSERT_EQ(fromCsv(*grid, text, ',', true, false), 2);
  ASSERT_EQ(grid->columnCount(), 200);
  EXPECT_EQ(grid->columns[0]->kind, ColumnNumber);
  EXPECT_EQ(grid->columns[1]->kind, ColumnText);
  EXPECT_EQ(grid->rows[0].cells.size(), 1u);
  EXPECT_EQ(grid->rows[1].cells.size(), 2u);
  EXPECT_LE(grid->rows[0].cells.capacity(), 2u);  // the header's width is not kept either
  EXPECT_EQ(cellText(grid->rows[0], 1), "");
  EXPECT_EQ(cellText(grid->rows[1], 199), "");
  EXPECT_EQ(rowCells(*grid, grid->rows[1]).size(), 200u);
  const std::string commas(198, ',');
  EXPECT_EQ(toCsv(*grid, ',', true), text.substr(0, text.find('\n') + 1) + "1," + commas + "\n2,x" + commas + "\n");

  // Fields out of column order go to their columns, and no further.
  grid->fillMode = FillManual;
  ASSERT_EQ(fromCsv(*grid, "h5,h0\ny,3\n", ',', true, false), 1);
  EXPECT_LE(grid->rows[0].cells.size() + grid->rows[0].far.size(), 6u);
  EXPECT_EQ(cellText(grid->rows[0], 0), "3");
  EXPECT_EQ(cellText(grid->rows[0], 5), "y");
  EXPECT_EQ(cellText(grid->rows[0], 4), "");
  EXPECT_EQ(cellText(grid->rows[0], 150), "");
}

TEST_F(GridFixture, CsvFilesThroughTheApi) {
  TempDir dir;
  const std::int64_t id = grid->id;
  fill({"a"});
  EXPECT_EQ(api::gridLoadCsv(id, dir.file("missing.csv"), ',', true, false), -1);
  EXPECT_EQ(api::gridCount(id), 1);
  EXPECT_FALSE(api::gridSaveCsv(id, dir.file("no/such/folder.csv"), ',', true));
  EXPECT_FALSE(api::gridSaveCsv(id, dir.path.string(), ',', true));  // a folder
  // A wrong id writes nothing: the file keeps its content.
  testgrid::writeFile(dir.file("kept.csv"), "precious\n");
  EXPECT_FALSE(api::gridSaveCsv(0, dir.file("kept.csv"), ',', true));
  EXPECT_EQ(testgrid::readFile(dir.file("kept.csv")), "precious\n");
  ASSERT_TRUE(api::gridSaveCsv(id, dir.file("kept.csv"), ';', true));
  EXPECT_EQ(testgrid::readFile(dir.file("kept.csv")), "k;n\na;\n");
  EXPECT_EQ(api::gridLoadCsv(id, dir.file("kept.csv"), ';', true, true), 1);
  EXPECT_EQ(api::gridCount(id), 2);
}

// Cells with every byte the format treats specially, and plain UTF-8.
const std::vector<std::vector<std::string>> kTricky = {
    {"plain", "a,b", "say \"hi\"", ""},
    {"line\nbreak", "cr\ronly", "crlf\r\nin", "semi;colon"},
    {"  spaced  ", "\"", "ünïcødé €", "x"},
    {"", "", "", ""},
};

TEST_F(GridFixture, CsvRoundTripsWithPython) {
  TempDir dir;
  const std::int64_t id = grid->id;
  for (const char* name : {"c1", "c2", "c3", "c4"}) {
    api::gridAddColumn(id, name, "", ColumnText, 80, {}, -1);
  }
  for (const auto& row : kTricky) api::gridAddLine(id, row);
  ASSERT_TRUE(api::gridSaveCsv(id, dir.file("ours.csv"), ',', true));
  // Python reads our file as the same cells (handed back as ASCII JSON).
  const std::string seen = testgrid::runPython(
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    print(json.dumps(list(csv.reader(f))))\n",
      dir.file("ours.csv"));
  JsonNode rows;
  ASSERT_TRUE(parseJson(seen, rows)) << seen;
  ASSERT_EQ(rows.items.size(), kTricky.size() + 1);
  for (std::size_t r = 0; r < rows.items.size(); ++r) {
    std::vector<std::string> cells;
    for (const JsonNode& c : rows.items[r].items) cells.push_back(c.s);
    const std::vector<std::string> header = {"c1", "c2", "c3", "c4"};
    EXPECT_EQ(cells, r == 0 ? header : kTricky[r - 1]);
  }
  // Python's writer, CRLF line ends, imports as the same cells.
  testgrid::runPython(
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    rows = list(csv.reader(f))\n"
      "with open(sys.argv[2], 'w', newline='', encoding='utf-8') as f:\n"
      "    csv.writer(f, lineterminator='\\r\\n').writerows(rows)\n",
      dir.file("ours.csv") + " " + dir.file("python.csv"));
  EXPECT_NE(testgrid::readFile(dir.file("python.csv")).find("\r\n"), std::string::npos);
  api::gridDeleteAll(id);
  EXPECT_EQ(api::gridLoadCsv(id, dir.file("python.csv"), ',', true, false), static_cast<std::int64_t>(kTricky.size()));
  for (std::size_t r = 0; r < kTricky.size(); ++r) {
    EXPECT_EQ(api::gridLine(id, static_cast<std::int64_t>(r + 1)), kTricky[r]) << r;
  }
}

}  // namespace
}  // namespace kbgui
