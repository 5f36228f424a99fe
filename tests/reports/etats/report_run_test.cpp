// The report run: where rows land, when pages begin, which header and
// footer each page gets, and how extensible bands grow.
#include "reports/etats/report_run.h"

#include <gtest/gtest.h>

#include <cmath>

#include "etats_fixture.h"
#include "reports/etats/report_draw.h"

namespace varno {
namespace {

using namespace varno::testing;

TEST(ReportRun, RowFitsUpToAThousandthOfAMillimetre) {
  struct Case {
    double secondHeight;
    int64_t pages;
    double secondY;
  };
  // Rows start at 30 mm; the limit is 297 - 10 - 15 = 272 mm.
  const Case cases[] = {{142, 1, 130}, {142.0009, 1, 130}, {142.0011, 2, 30}};
  for (const Case& c : cases) {
    ReportDesignP d = marginDesign();
    addBand(*d, "a", 100);
    addBand(*d, "b", c.secondHeight);
    ReportRunP run = newRun(d, "x.pdf", "");
    EXPECT_EQ(pageCount(*run), 0);
    add(*run, "a", {});
    add(*run, "B", {});  // band names without case
    EXPECT_EQ(pageCount(*run), c.pages) << c.secondHeight;
    EXPECT_DOUBLE_EQ(run->pages.back().rows.back().y, c.secondY);
    EXPECT_DOUBLE_EQ(run->y, c.secondY + c.secondHeight);
  }
}

TEST(ReportRun, FirstRowAlwaysStaysAndSautavant) {
  ReportDesignP d = marginDesign();
  addBand(*d, "geant", 400);
  ReportBandP saut = addBand(*d, "saut", 10);
  setProp(*saut, "sautavant", "oui");
  ReportRunP run = newRun(d, "x.pdf", "");
  add(*run, "saut", {});  // first row of page 1: no new page
  EXPECT_EQ(pageCount(*run), 1);
  add(*run, "saut", {});  // later row: always a new page
  EXPECT_EQ(pageCount(*run), 2);
  add(*run, "geant", {});  // does not fit: page 3, where it stays although too high
  add(*run, "saut", {});
  ASSERT_EQ(pageCount(*run), 4);
  EXPECT_EQ(run->pages[2].rows.size(), 1u);
  EXPECT_DOUBLE_EQ(run->pages[2].rows[0].y, 30);
}

TEST(ReportRun, HeaderReplacedBeforeAndAfterRows) {
  ReportDesignP d = marginDesign();
  addBand(*d, "ligne", 200);
  addBand(*d, "grand", 40);
  ReportRunP run = newRun(d, "x.pdf", "");
  add(*run, "ligne", {});
  setHeader(*run, "grand", varsOf({{"t", "1"}}));  // after a row: from the next page on
  EXPECT_EQ(run->pages[0].header.band->name, "entete");
  add(*run, "ligne", {});
  ASSERT_EQ(pageCount(*run), 2);
  EXPECT_EQ(run->pages[1].header.band->name, "grand");
  EXPECT_DOUBLE_EQ(run->pages[1].rows[0].y, 50);
  ASSERT_NE(run->pages[1].header.vars.find("T"), nullptr);

  // On a page without rows the new header replaces the page's own.
  ReportRunP empty = newRun(d, "x.pdf", "");
  add(*empty, "ligne", {});
  startPage(*empty);
  setHeader(*empty, "", {});
  EXPECT_EQ(empty->pages[1].header.band, nullptr);
  EXPECT_DOUBLE_EQ(empty->y, 10);  // right at the top margin
  setHeader(*empty, "grand", {});
  EXPECT_DOUBLE_EQ(empty->y, 50);
  add(*empty, "ligne", {});
  EXPECT_DOUBLE_EQ(empty->pages[1].rows[0].y, 50);
}

TEST(ReportRun, FooterAppliesToCurrentPageAndNextRoom) {
  ReportDesignP d = marginDesign();
  addBand(*d, "ligne", 100);
  addBand(*d, "grandpied", 60);
  ReportRunP run = newRun(d, "x.pdf", "");
  add(*run, "ligne", {});
  add(*run, "ligne", {});  // 30 + 200 = 230 <= 272
  EXPECT_EQ(pageCount(*run), 1);
  setFooter(*run, "grandpied", {});
  add(*run, "ligne", {});  // the limit is now 297 - 10 - 60 = 227: page 2
  EXPECT_EQ(pageCount(*run), 2);
  EXPECT_EQ(run->pages[0].footer.band->name, "grandpied");
  EXPECT_EQ(run->pages[1].footer.band, nullptr);  // fixed only when closed
  render(*run);
  EXPECT_EQ(run->pages[1].footer.band->name, "grandpied");
}

TEST(ReportRun, ExtensibleBandGrowsThroughWrappingTexts) {
  ReportDesignP d = marginDesign();
  ReportBandP bloc = addBand(*d, "bloc", 10);
  const std::string text = "aaaaaaaaaa bbbbbbbbbb {mot}";
  addText(*bloc, "t", 0, 1, courierWidthMm(10), 5, text);
  addText(*bloc, "sansretour", 0, 0, courierWidthMm(1), 5, text, {{"retour", "false"}});
  ReportItemP other = newItem("rectangle", "r", 0, 0, 10, 2);
  bloc->items.push_back(other);
  const ReportVars vars = varsOf({{"mot", "cccccccccc"}});
  // Not extensible: never grows.
  EXPECT_EQ(bandHeightFor(*bloc, 1, 1, false, vars), 10);
  setProp(*bloc, "extensible", "true");
  const auto [growth, threshold] = growthOf(*bloc, 1, 1, false, vars);
  // Three lines of 12 points: 36 points.
  EXPECT_NEAR(growth, 36 / kK - 5, 1e-12);
  EXPECT_DOUBLE_EQ(threshold, 6);
  ReportRunP run = newRun(d, "x.pdf", "");
  add(*run, "bloc", vars);
  EXPECT_NEAR(run->pages[0].rows[0].h, 10 + 36 / kK - 5, 1e-12);
  // A need within 0.01 mm of the box: no growth.
  bloc->items[0]->h = 36 / kK - 0.009;
  EXPECT_EQ(growthOf(*bloc, 1, 1, false, vars).first, 0);
  bloc->items[0]->h = 36 / kK - 0.011;
  EXPECT_NEAR(growthOf(*bloc, 1, 1, false, vars).first, 0.011, 1e-9);
}

TEST(ReportRun, FinishedRunRefusesChanges) {
  ReportDesignP d = marginDesign();
  addBand(*d, "ligne", 7);
  ReportRunP run = newRun(d, "x.pdf", "");
  EXPECT_EQ(render(*run)->pages.size(), 1u);  // no rows: one page all the same
  for (auto step : {+[](ReportRun& r) { add(r, "ligne", {}); }, +[](ReportRun& r) { setHeader(r, "", {}); },
                    +[](ReportRun& r) { setFooter(r, "", {}); }}) {
    try {
      step(*run);
      ADD_FAILURE() << "accepted";
    } catch (const ReportError& e) {
      EXPECT_STREQ(e.what(), "l'état est déjà terminé");
    }
  }
  EXPECT_EQ(pageCount(*run), 1);
  EXPECT_TRUE(run->pages[0].rows.empty());
}

TEST(ReportRun, UnknownBandNamesTheBands) {
  ReportDesignP d = marginDesign();
  addBand(*d, "ligne", 7);
  ReportRunP run = newRun(d, "x.pdf", "");
  try {
    add(*run, "total", {});
    ADD_FAILURE() << "accepted";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "zone « total » inconnue dans l'état « essai » (zones : entete, pied, ligne)");
  }
  EXPECT_EQ(pageCount(*run), 0);              // no page begun
  EXPECT_NO_THROW(add(*run, "en-tête", {}));  // the header band's other spellings
}

TEST(ReportRun, SampleRunAddsEveryOtherBandThrice) {
  ReportDesignP d = marginDesign();
  addBand(*d, "ligne", 7);
  addBand(*d, "Entete", 7);  // differs from "entete" by case: a band like any other
  ReportRunP run = sampleRun(d, "x.pdf", "");
  EXPECT_TRUE(run->sampleMode);
  ASSERT_EQ(run->pages.size(), 1u);
  std::vector<std::string> names;
  for (const PlacedRow& row : run->pages[0].rows) names.push_back(row.band->name);
  // findBand takes the first band that matches without case: "entete".
  EXPECT_EQ(names, (std::vector<std::string>{"ligne", "ligne", "ligne", "entete", "entete", "entete"}));
}

}  // namespace
}  // namespace varno
