// The Grid's JSON: the reader and writer (member order, repeated keys,
// escapes, invalid UTF-8, hostile nesting), the export values by column
// kind, the import shapes and refusals, and round trips through Python's
// json module.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/controls/grid/grid_api.h"
#include "gui/controls/grid/grid_json.h"
#include "tests/gui/controls/grid/grid_fixture.h"
#include "tests/gui/controls/grid/python_check.h"

namespace kbgui {
namespace {

using testgrid::GridFixture;
using testgrid::TempDir;

std::string roundTrip(const std::string& text, bool pretty = false) {
  JsonNode n;
  if (!parseJson(text, n)) return "<error>";
  return printJson(n, pretty);
}

TEST(GridJsonText, ReaderAndWriter) {
  const std::pair<const char*, const char*> cases[] = {
      {" {\"b\":1, \"a\":[true,false,null]} ", "{\"b\":1,\"a\":[true,false,null]}"},
      {"{\"k\":1,\"x\":2,\"k\":3}", "{\"k\":3,\"x\":2}"},  // first place, last value
      {"\"\\u00e9\\ud83d\\ude00\\/\\b\"", "\"é😀/\\b\""},
      {"\"\\ud83d\"", "\"\xEF\xBF\xBD\""},  // a lone surrogate
      {"[1.5,-0.0001,1e16,12345678901234567890,2.0,1e400]", "[1.5,-0.0001,1e+16,1.2345678901234567e+19,2.0,null]"},
      {"[-9223372036854775808,0.1]", "[-9223372036854775808,0.1]"},
      {"[]", "[]"},
      {"{}", "{}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(roundTrip(in), out) << in;
  for (const char* bad :
       {"", "[1,]", "{\"a\"}", "[01]", "tru", "\"a\nb\"", "[1] x", "{1:2}", "\"\\x\"", "[.5]", "NaN", "\"abc"}) {
    EXPECT_EQ(roundTrip(bad), "<error>") << bad;
  }
  EXPECT_EQ(roundTrip(std::string(100000, '[')), "<error>");  // refused, not a stack overflow
  EXPECT_EQ(roundTrip(std::string(400, '[') + std::string(400, ']')).size(), 800u);
  EXPECT_EQ(roundTrip("{\"a\":[],\"b\":{\"c\":[1,2]}}", true),
            "{\n  \"a\": [],\n  \"b\": {\n    \"c\": [\n      1,\n      2\n    ]\n  }\n}");
  JsonNode s = JsonNode::string("ok\x01\x7f\xff\xc3(\xed\xa0\x80\"");
  EXPECT_EQ(printJson(s, false), "\"ok\\u0001\x7f\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\\"\"");
}

TEST_F(GridFixture, JsonExportValuesByKind) {
  GuiLock hold;
  addColumn(*grid, "n", "", ColumnNumber, 50, {}, 2);
  addColumn(*grid, "c", "", ColumnCheck, 50, {}, -1);
  addColumn(*grid, "d", "", ColumnDate, 50, {}, -1);
  addColumn(*grid, "", "Total", ColumnText, 50, {}, -1);
  addColumn(*grid, "n", "again", ColumnText, 50, {}, -1);  // the same key as column 0
  EXPECT_EQ(toJson(*grid, false), "[]");
  EXPECT_EQ(toJson(*grid, true), "[]");
  const std::vector<std::vector<std::string>> rows = {
      {"12", "1", "20240131", "t"}, {"12.50", "0", "", ""}, {"1,5", "", "", ""},  {"", "true", "", ""},
      {"nan", "", "", ""},          {"inf", "", "", ""},    {"1e15", "", "", ""}, {"abc", "", "", ""},
  };
  for (const auto& r : rows) addLine(*grid, r);
  for (auto& r : grid->rows) cellSlot(r, 4) = cellText(r, 0) + "!";
  std::string want = "[";
  const char* nums[] = {"12", "12.5", "1.5", "\"\"", "\"nan\"", "\"inf\"", "1000000000000000.0", "\"abc\""};
  const char* checks[] = {"true", "false", "false", "false", "false", "false", "false", "false"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) want += ",";
    want += std::string("{\"n\":\"") + rows[r][0] + "!\",\"c\":" + checks[r] + ",\"d\":\"" + rows[r][2] +
            "\",\"Total\":\"" + rows[r][3] + "\"}";
    (void)nums;
  }
  want += "]";
  EXPECT_EQ(toJson(*grid, false), want);  // the repeated key: first place, last column's text
  grid->columns[4]->name = "other";
  const std::string compact = toJson(*grid, false);
  for (const char* n : nums) {
    EXPECT_NE(compact.find(std::string("{\"n\":") + n + ","), std::string::npos) << n;
  }
}

TEST_F(GridFixture, JsonImportShapes) {
  GuiLock hold;
  EXPECT_EQ(fromJson(*grid, "[{\"a\":1,\"b\":true},{\"b\":false,\"a\":2.0,\"c\":null}]", false), 2);
  ASSERT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(grid->columns[0]->kind, ColumnNumber);
  EXPECT_EQ(grid->columns[1]->kind, ColumnCheck);
  EXPECT_EQ(grid->columns[2]->kind, ColumnText);
  EXPECT_EQ(grid->columns[0]->requestedWidth, 120);
  EXPECT_EQ(rowCells(*grid, grid->rows[0]), (std::vector<std::string>{"1", "1", ""}));
  EXPECT_EQ(rowCells(*grid, grid->rows[1]), (std::vector<std::string>{"2", "0", ""}));
  EXPECT_FALSE(grid->rows[0].modified);

  // Existing columns, not automatic: unknown keys dropped; keys match in any
  // case and by caption; values become texts.
  grid->fillMode = FillProgram;
  grid->columns[2]->text = "Cee";
  EXPECT_EQ(
      fromJson(*grid,
               "{\"rows\":[{\"A\":0.12345,\"zz\":1,\"cee\":{\"x\":[1, 2]}}, [\"p\",\"q\",\"r\",\"s\"], 5, \"x\"]}",
               true),
      4);
  EXPECT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(rowCells(*grid, grid->rows[2]), (std::vector<std::string>{"0.123", "", "{\"x\":[1,2]}"}));
  EXPECT_EQ(rowCells(*grid, grid->rows[3]), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_EQ(rowCells(*grid, grid->rows[4]), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(rowCells(*grid, grid->rows[5]), (std::vector<std::string>{"", "", ""}));

  // Refusals leave the rows, even without append.
  for (const char* bad : {"{}", "\"text\"", "{\"rows\":5}", "[1,", "", "{\"rows\":[],}", "{\"rows\":[[1]],\"rows\":{}}",
                          "[{\"a\":1}] [", "[{\"a\":[1,}]"}) {
    EXPECT_EQ(fromJson(*grid, bad, false), -1) << bad;
    EXPECT_EQ(grid->rowCount(), 6) << bad;
    EXPECT_EQ(grid->columnCount(), 3) << bad;
  }
  EXPECT_EQ(fromJson(*grid, "{\"rows\":5,\"x\":1,\"rows\":[[\"r\"]]}", true), 1);  // the last "rows"
  EXPECT_EQ(cellText(grid->rows[6], 0), "r");
  EXPECT_EQ(fromJson(*grid, "[]", false), 0);
  EXPECT_EQ(grid->rowCount(), 0);

  // Arrays on a grid without columns give empty rows.
  auto bare = newGrid(false, true, 0);
  EXPECT_EQ(fromJson(*bare, "{\"rows\":[[1,2],[3]]}", false), 2);
  EXPECT_EQ(bare->columnCount(), 0);
  EXPECT_EQ(bare->rowCount(), 2);
}

// Rows that each carry a key of their own make a column per row, and each
// row keeps only the cells it names: padding every row to every column
// made 134 kB of such rows take 2.4 GB. Every reader still sees a cell for
// every column ("" where the row named none), and writes reach any column.
TEST_F(GridFixture, JsonImportOfRowsWithKeysOfTheirOwnStoresOnlyTheirCells) {
  GuiLock hold;
  const int n = 3000;
  std::string text = "[";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += (i ? "," : "") + std::string("{\"id\":") + k + ",\"k" + k + "\":\"v" + k + "\"}";
  }
  text += "]";
  ASSERT_EQ(fromJson(*grid, text, false), n);
  ASSERT_EQ(grid->columnCount(), n + 1);
  std::size_t stored = 0;
  for (const GridRow& r : grid->rows) stored += r.cells.size();
  EXPECT_LE(stored, std::size_t(10 * n));

  const GridRow& r = grid->rows[1234];
  EXPECT_EQ(cellText(r, 0), "1234");
  EXPECT_EQ(cellText(r, 1235), "v1234");
  EXPECT_EQ(cellText(r, 1236), "");
  EXPECT_EQ(cellText(r, 3), "");
  const std::vector<std::string> all = rowCells(*grid, r);
  ASSERT_EQ(all.size(), std::size_t(n + 1));
  EXPECT_EQ(all[0], "1234");
  EXPECT_EQ(all[1235], "v1234");
  EXPECT_EQ(std::count(all.begin(), all.end(), ""), n - 1);

  // A far write, a near one that grows the row over it, and the far cell
  // survives both.
  changeCell(*grid, 1234, 2500, "loin");
  changeCell(*grid, 1234, 5, "près");
  changeCell(*grid, 1234, 1240, "entre");
  EXPECT_EQ(cellText(grid->rows[1234], 2500), "loin");
  EXPECT_EQ(cellText(grid->rows[1234], 5), "près");
  EXPECT_EQ(cellText(grid->rows[1234], 1240), "entre");
  EXPECT_EQ(cellText(grid->rows[1234], 1235), "v1234");
  for (int c = 1233; c <= 1245; ++c) {
    GridRow& w = grid->rows[1234];
    cellSlot(w, c) += "+";
  }
  EXPECT_EQ(cellText(grid->rows[1234], 1235), "v1234+");
  EXPECT_EQ(cellText(grid->rows[1234], 1240), "entre+");
  EXPECT_EQ(cellText(grid->rows[1234], 1245), "+");
  EXPECT_EQ(cellText(grid->rows[1234], 2500), "loin");

  // The export and the sort read the same cells.
  grid->rows.resize(3);
  const std::string out = toJson(*grid, false);
  EXPECT_NE(out.find("{\"id\":1,\"k0\":\"\",\"k1\":\"v1\",\"k2\":\"\","), std::string::npos) << out.substr(0, 200);
}

TEST_F(GridFixture, JsonImportNumbersAndTextAtTheEdges) {
  GuiLock hold;
  // Numbers are numbers whatever their size: an integer past 64 bits and a
  // float past the double range make number columns; a lone surrogate
  // reads as U+FFFD; a byte-order mark before the text is skipped.
  EXPECT_EQ(fromJson(*grid,
                     "\xEF\xBB\xBF[{\"a\":99999999999999999999,\"b\":-1e400,\"c\":9223372036854775807,"
                     "\"d\":-0,\"e\":1e-400,\"f\":\"\\ud800\"}]",
                     false),
            1);
  ASSERT_EQ(grid->columnCount(), 6);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(grid->columns[c]->kind, ColumnNumber) << c;
  EXPECT_EQ(grid->columns[5]->kind, ColumnText);
  EXPECT_EQ(
      rowCells(*grid, grid->rows[0]),
      (std::vector<std::string>{"100000000000000000000", "-inf", "9223372036854775807", "0", "0", "\xEF\xBF\xBD"}));
  // Rows nested 512 levels deep are read; one level more is refused.
  for (int depth : {512, 513}) {
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(fromJson(*grid, text, false), depth == 512 ? 1 : -1) << depth;
  }
  EXPECT_EQ(grid->rowCount(), 1);
}

TEST_F(GridFixture, JsonImportClosesAnOpenEdit) {
  GuiLock hold;
  fromJson(*grid, "[{\"a\":\"x\"}]", false);
  grid->editing = grid->choiceOpen = true;
  grid->editRow = 0;
  EXPECT_EQ(fromJson(*grid, "[{\"a\":\"y\"}]", false), 1);
  EXPECT_FALSE(grid->editing || grid->choiceOpen);
  grid->editing = true;
  EXPECT_EQ(fromJson(*grid, "[{\"a\":\"z\"}]", true), 1);  // append: the record stays
  EXPECT_TRUE(grid->editing);
}

TEST_F(GridFixture, JsonRoundTripsWithPython) {
  TempDir dir;
  const std::int64_t id = grid->id;
  api::gridAddColumn(id, "zeta", "", ColumnText, 80, {}, -1);  // member order is not sorted
  api::gridAddColumn(id, "amount", "", ColumnNumber, 80, {}, 2);
  api::gridAddColumn(id, "ok", "", ColumnCheck, 80, {}, -1);
  api::gridAddColumn(id, "when", "", ColumnDate, 80, {}, -1);
  api::gridAddLine(id, {"plain \"quoted\" \\ back", "12,50", "1", "20240131"});
  api::gridAddLine(id, {"line\nbreak\ttab\x01", "-3", "0", ""});
  api::gridAddLine(id, {"ünïcødé € 😀", "0.1", "true", "x"});
  api::gridAddLine(id, {"bad \xff byte", "abc", "", ""});
  ASSERT_TRUE(api::gridSaveJson(id, dir.file("ours.json"), true));
  testgrid::writeFile(dir.file("compact.json"), api::gridToJson(id, false));
  // Python reads both forms with their member order, and writes our very
  // pretty and compact texts back.
  const std::string out = testgrid::runPython(
      "import json, sys\n"
      "from collections import OrderedDict\n"
      "pretty = open(sys.argv[1], encoding='utf-8').read()\n"
      "compact = open(sys.argv[2], encoding='utf-8').read()\n"
      "rows = json.loads(pretty, object_pairs_hook=OrderedDict)\n"
      "assert json.loads(compact, object_pairs_hook=OrderedDict) == rows\n"
      "assert list(rows[0].keys()) == ['zeta', 'amount', 'ok', 'when'], rows[0].keys()\n"
      "assert rows[0]['amount'] == 12.5 and rows[1]['amount'] == -3 and rows[3]['amount'] == 'abc'\n"
      "assert rows[2]['ok'] is False and rows[0]['ok'] is True\n"
      "assert rows[3]['zeta'] == 'bad \\ufffd byte'\n"
      "assert json.dumps(rows, indent=2, ensure_ascii=False) == pretty, 'pretty'\n"
      "assert json.dumps(rows, separators=(',', ':'), ensure_ascii=False) == compact, 'compact'\n"
      "json.dump(rows, open(sys.argv[3], 'w', encoding='utf-8'), indent=4)\n"
      "print('ok')\n",
      dir.file("ours.json") + " " + dir.file("compact.json") + " " + dir.file("python.json"));
  EXPECT_EQ(out, "ok\n");
  // Python's file (ASCII escapes, other indentation) imports as our cells.
  const auto before = api::gridLine(id, 1);
  EXPECT_EQ(api::gridLoadJson(id, dir.file("python.json"), false), 4);
  EXPECT_EQ(api::gridLine(id, 1), (std::vector<std::string>{"plain \"quoted\" \\ back", "12.5", "1", "20240131"}));
  EXPECT_EQ(api::gridLine(id, 2), (std::vector<std::string>{"line\nbreak\ttab\x01", "-3", "0", ""}));
  EXPECT_EQ(api::gridLine(id, 3), (std::vector<std::string>{"ünïcødé € 😀", "0.1", "0", "x"}));
  EXPECT_EQ(api::gridLine(id, 4), (std::vector<std::string>{"bad \xEF\xBF\xBD byte", "abc", "0", ""}));
  (void)before;
  EXPECT_EQ(api::gridLoadJson(id, dir.file("missing.json"), false), -1);
  EXPECT_EQ(api::gridCount(id), 4);
  EXPECT_FALSE(api::gridSaveJson(0, dir.file("python.json"), true));
  EXPECT_FALSE(api::gridSaveJson(id, dir.file("no/folder.json"), true));
}

}  // namespace
}  // namespace kbgui
