// The visual rows and the footer and group aggregates a grid keeps
// between frames. After a change through any path that can alter the
// cells, the rows, their order, the break column or the columns, they must
// equal those of a grid built afresh from the same cells: a path that
// forgets to report its change would leave stale group headers or sums on
// screen.
#include <gtest/gtest.h>

#include <functional>

#include "gui/controls/grid/grid_api.h"
#include "gui/controls/grid/grid_number.h"
#include "gui/controls/popup_list.h"
#include "tests/gui/controls/drawn_texts.h"
#include "tests/gui/controls/grid/grid_view_fixture.h"

namespace kbgui::testctl {
namespace {

inline constexpr SDL_Keycode kInsert = 0x40000049;

class GridCache : public GridFixture {
 protected:
  // Break texts a, b, a, b, b, c in the order added (the break was set on
  // the empty grid, so nothing grouped them): runs of one or two rows
  // under break headers, which any reordering changes. A sum, an average,
  // a count of ticks and a count of chosen states as footers.
  void SetUp() override {
    GridFixture::SetUp();
    makeGrid(/*multi=*/true, true, FillMode::FillManual, {0, 0, 400, 300});
    col("groupe", GridColumnKind::ColumnText, 60);
    col("qte", GridColumnKind::ColumnNumber, 100, {}, 2)->footer = FooterSum;
    col("prix", GridColumnKind::ColumnNumber, 60)->footer = FooterAverage;
    col("ok", GridColumnKind::ColumnCheck, 40)->footer = FooterCount;
    col("etat", GridColumnKind::ColumnCombo, 80, {"ok", "retard"})->footer = FooterCount;
    GuiLock hold;
    setBreak(*g, 0);
    addLine(*g, {"a", "1", "10", "1", "ok"});
    addLine(*g, {"b", "2", "x", "", ""});
    addLine(*g, {"a", "3,5", "30", "1", "retard"});
    addLine(*g, {"b", "", "40", "", ""});
    addLine(*g, {"b", "5", "50", "1", "ok"});
    addLine(*g, {"c", "6", "", "", ""});
    warm();
  }

  // What a frame computes: the visual rows, each column's footer and the
  // aggregates of each group.
  void warm() {
    updateVisual(*g);
    for (std::int64_t c = 0; c < g->columnCount(); ++c) {
      const std::uint8_t kind = g->columns[static_cast<std::size_t>(c)]->footer;
      footerValue(*g, c, kind);
      for (const VisualRow& v : g->visual) {
        if (v.isBreak) cachedAggregate(*g, c, kind, v.first, v.last);
      }
    }
  }

  // The same cells, columns and break in a new grid, computed once.
  void expectLikeFresh(const std::string& path) {
    auto fresh = newGrid(false, false, FillProgram);
    for (const auto& c : g->columns) {
      addColumn(*fresh, c->name, c->text, c->kind, c->requestedWidth, c->choices, c->decimals);
    }
    for (const GridRow& r : g->rows) addLine(*fresh, rowCells(*g, r));
    fresh->breakColumn = g->breakColumn;
    buildVisual(*fresh);
    updateVisual(*g);
    EXPECT_EQ(g->visual, fresh->visual) << path;
    for (std::int64_t c = 0; c < g->columnCount(); ++c) {
      const std::uint8_t kind = g->columns[static_cast<std::size_t>(c)]->footer;
      if (kind == FooterNone) continue;
      EXPECT_DOUBLE_EQ(footerValue(*g, c, kind), aggregate(*fresh, c, kind, 0, -1)) << path << ", column " << c;
      for (const VisualRow& v : fresh->visual) {
        if (!v.isBreak) continue;
        EXPECT_DOUBLE_EQ(cachedAggregate(*g, c, kind, v.first, v.last), aggregate(*fresh, c, kind, v.first, v.last))
            << path << ", column " << c << ", group from " << v.first;
      }
    }
  }

  PopupList* popup() { return dynamic_cast<PopupList*>(win->popup.get()); }
  void click(double x, double y, std::uint16_t mods = 0) {
    g->onMouse(press(x, y, mods));
    g->onMouse(releaseAt(x, y));
  }
};

TEST_F(GridCache, EveryChangePathRefreshesVisualRowsAndFooters) {
  struct Path {
    const char* name;
    std::function<void(Grid&)> change;
  };
  const auto id = [this] { return g->id; };
  const Path paths[] = {
      // The row operations.
      {"addLine",
       [](Grid& x) {
         addLine(x, {"a", "7", "70", "1", "ok"});
       }},
      {"insertRow inside a group",
       [](Grid& x) {
         insertRow(x, 1, {"z", "9", "1", "1", "ok"});
       }},
      {"deleteRow", [](Grid& x) { deleteRow(x, 2); }},
      {"deleteSelectedRows",
       [](Grid& x) {
         selectRow(x, 0, false);
         selectRow(x, 4, true);
         deleteSelectedRows(x);
       }},
      {"clearRows", [](Grid& x) { clearRows(x); }},
      {"reorderRows",
       [](Grid& x) {
         reorderRows(x, {5, 4, 3, 2, 1, 0});
       }},
      {"sortBy", [](Grid& x) { sortBy(x, 1, false); }},
      {"setBreak to another column", [](Grid& x) { setBreak(x, 3); }},
      {"setBreak removed", [](Grid& x) { setBreak(x, -1); }},
      {"addColumn with a footer", [](Grid& x) { addColumn(x, "n", "", ColumnText, 50, {}, -1)->footer = FooterCount; }},
      {"footer kind changed", [](Grid& x) { x.columns[1]->footer = FooterMax; }},
      // Stores into a cell: same row count, other groups or sums.
      {"changeCell on the break column", [](Grid& x) { changeCell(x, 1, 0, "a"); }},
      {"changeCell on a footer column", [](Grid& x) { changeCell(x, 0, 1, "100"); }},
      {"typed edit committed",
       [](Grid& x) {
         startEdit(x, 3, 1, "42", true);
         commitEdit(x);
       }},
      {"break cell edited",
       [](Grid& x) {
         startEdit(x, 5, 0, "b", true);
         commitEdit(x);
       }},
      {"check toggled", [](Grid& x) { startEdit(x, 1, 3, "", false); }},
      {"choice from the list",
       [this](Grid& x) {
         startEdit(x, 1, 4, "", false);
         ASSERT_NE(popup(), nullptr);
         popup()->choose(1);
       }},
      // Input.
      {"Insert key", [this](Grid& x) { EXPECT_TRUE(x.onKey(key(kInsert))); }},
      {"Delete key",
       [this](Grid& x) {
         selectRow(x, 1, false);
         EXPECT_TRUE(x.onKey(key(SDLK_DELETE)));
       }},
      {"Space on a check cell",
       [this](Grid& x) {
         selectRow(x, 3, false);
         x.currentCol = 3;
         x.onKey(key(SDLK_SPACE));
       }},
      {"header click sorts", [this](Grid&) { click(colX(2), 20); }},
      // The control API by id.
      {"gridSetCell", [&](Grid&) { api::gridSetCell(id(), 1, 1, "b"); }},
      {"gridSetCell by name", [&](Grid&) { api::gridSetCell(id(), 2, "qte", "-8"); }},
      {"gridModifyLine",
       [&](Grid&) {
         api::gridModifyLine(id(), 6, {"a", "0", "0", "1", "ok"});
       }},
      {"gridAddLine",
       [&](Grid&) {
         api::gridAddLine(id(), {"c", "4", "4", "1", "ok"});
       }},
      {"gridInsertLine",
       [&](Grid&) {
         api::gridInsertLine(id(), 3, {"a", "4", "4", "1", "ok"});
       }},
      {"gridDeleteLine", [&](Grid&) { api::gridDeleteLine(id(), 3); }},
      {"gridDeleteAll", [&](Grid&) { api::gridDeleteAll(id()); }},
      {"gridSort", [&](Grid&) { api::gridSort(id(), 3, true); }},
      {"gridSetBreak", [&](Grid&) { api::gridSetBreak(id(), 5); }},
      {"gridSetFooter", [&](Grid&) { api::gridSetFooter(id(), 3, FooterMin); }},
      {"gridAddColumn", [&](Grid&) { api::gridAddColumn(id(), "n", "", 1, 50, {}, -1); }},
      {"gridFromCsv appending", [&](Grid&) { api::gridFromCsv(id(), "a;9;9;1;ok\nd;1;1;;\n", ';', false, true); }},
      {"gridFromCsv replacing", [&](Grid&) { api::gridFromCsv(id(), "groupe,qte\nb,2\na,3\n", ',', true, false); }},
      {"gridFromJson appending",
       [&](Grid&) { api::gridFromJson(id(), R"([{"groupe":"a","qte":"11","ok":"1"}])", true); }},
      {"gridFromJson replacing", [&](Grid&) { api::gridFromJson(id(), R"([["b","1"],["b","2"]])", false); }},
  };
  for (const Path& p : paths) {
    TearDown();
    SetUp();
    GuiLock hold;
    p.change(*g);
    expectLikeFresh(p.name);
  }
}

// Rows appended one by one to a grid whose visual rows are up to date (a
// grid on screen) extend them in place: after every append they equal a
// fresh build, for runs that grow, start, come back after another run, and
// for an empty break text; also without a break column or with one past
// the last column.
TEST_F(GridCache, AppendedRowsExtendTheVisualRowsAsARebuildWould) {
  const char* const breaks[] = {"c", "c", "a", "a", "a", "", "", "c", "b", "b", "c", "a"};
  for (const std::int64_t breakColumn : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9}}) {
    TearDown();
    SetUp();
    GuiLock hold;
    g->breakColumn = breakColumn;  // 9: past the last column, grouping nothing
    dataChanged(*g);
    updateVisual(*g);
    for (const char* b : breaks) {
      addLine(*g, {b, "1", "2", "1", "ok"});
      ASSERT_EQ(g->visualKey.rowCount, g->rows.size()) << "extended, not left to a rebuild";
      expectLikeFresh(std::string("after ") + b + ", break column " + std::to_string(breakColumn));
    }
  }
}

// A frame draws through the same caches: after changes by id, the next
// frame shows the new footer sum and the new group sizes.
TEST_F(GridCache, TheFrameAfterAChangeDrawsTheNewValues) {
  GuiLock hold;
  auto texts = drawnTexts(sdl, *g, drawing(), win->theme);
  EXPECT_TRUE(contains(texts, "\u2211: 17.50"));
  EXPECT_TRUE(contains(texts, "groupe: b  (2)"));
  api::gridSetCell(g->id, 1, 2, "1001");
  api::gridSetCell(g->id, 3, 1, "b");
  texts = drawnTexts(sdl, *g, drawing(), win->theme);
  EXPECT_TRUE(contains(texts, "\u2211: 1017.50"));
  EXPECT_FALSE(contains(texts, "\u2211: 17.50"));
  EXPECT_TRUE(contains(texts, "groupe: b  (4)"));
}

}  // namespace
}  // namespace kbgui::testctl
