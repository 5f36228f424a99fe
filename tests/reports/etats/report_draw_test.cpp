// Drawing a run: where texts, boxes, rules and pictures land in the page's
// content stream, how a growing band shifts its items, and the written
// file checked by qpdf and read back with python3's zlib.
#include "reports/etats/report_draw.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/pictures/png_fixture.h"
#include "tests/pictures/pictures_fixture.h"
#include "etats_fixture.h"
#include "base/crypto.h"
#include "reports/pdfwriter.h"

namespace varno {
namespace {

using namespace varno::testing;

// A design without header or footer whose one band "b" (30 mm) is drawn
// at the top margin, 10 mm.
struct OneBand {
  ReportDesignP design = newDesign("un");
  ReportBandP band = newBand("b", 30);
  OneBand() {
    setProp(*design, "margehaut", "10");
    design->bands.push_back(band);
  }
  std::string content(const ReportVars& vars = {}, const std::string& programDir = "") {
    ReportRunP run = newRun(design, "x.pdf", programDir);
    add(*run, "b", vars);
    auto doc = render(*run);
    return doc->pages.at(0).content;
  }
};

// x, y of a point given in mm from the page's top-left corner.
std::string at(double xMm, double topMm) { return pdf::num(xMm * kK) + " " + pdf::num((297 - topMm) * kK); }

TEST(ReportDraw, NumberTextInWinAnsi) {
  TempDir dir;
  OneBand b;
  addText(*b.band, "t", 0, 0, 100, 10, "{ Total : 2 }");
  ReportRunP run = newRun(b.design, dir.path("total.pdf"), "");
  add(*run, "b", varsOf({{"TOTAL", "1234,5"}}));
  finish(*run);
  // The page's stream read back: U+202F is WinAnsi's no-break space, 160.
  const std::string script = dir.path("lire.py");
  writeFile(script,
            "import re, sys, zlib\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "for m in re.finditer(rb'stream\\r?\\n(.*?)endstream', data, re.S):\n"
            "    try:\n"
            "        body = zlib.decompress(m.group(1))\n"
            "    except zlib.error:\n"
            "        continue\n"
            "    if b'(1\\xa0234,50) Tj' in body:\n"
            "        print('trouve')\n");
  EXPECT_EQ(testing::run(kPython + " " + script + " " + dir.path("total.pdf")).out, "trouve\n");
  EXPECT_EQ(testing::run("qpdf --check " + dir.path("total.pdf") + " >/dev/null 2>&1").status, 0);
}

TEST(ReportDraw, AlignmentBaselineAndUnderline) {
  OneBand b;
  addText(*b.band, "droite", 0, 5, 100, 10, "abc", {{"alignement", "droite"}});
  addText(*b.band, "gauche", 0, 5, 100, 10, "abc", {{"souligne", "oui"}});
  addText(*b.band, "centre", 0, 5, 100, 10, "abc", {{"alignement", "centre"}});
  const std::string c = b.content();
  // Courier 10: ascent 6.29, descent 1.57, line 12 points; the baseline
  // lies 1 + 6.29 + (10 - 6.29 - 1.57) / 2 = 8.36 points below the top.
  const std::string base = pdf::num((297 - 15) * kK - 8.36);
  const auto td = linesWith(c, "Td");
  ASSERT_EQ(td.size(), 3u) << c;
  EXPECT_EQ(td[0], "306.984 " + base + " Td");                   // ends 1 point before the right edge
  EXPECT_EQ(td[1], pdf::num(15 * kK + 1) + " " + base + " Td");  // 1 point after the left edge
  EXPECT_EQ(td[2], pdf::num(15 * kK + (100 * kK - 18) / 2) + " " + base + " Td");
  // The underline: 0.12 size below the baseline, the text's width long.
  const double u = (297 - 15) * kK - 8.36 - 1.2;
  EXPECT_NE(
      c.find(pdf::num(15 * kK + 1) + " " + pdf::num(u) + " m " + pdf::num(15 * kK + 19) + " " + pdf::num(u) + " l S"),
      std::string::npos)
      << c;
}

TEST(ReportDraw, GrowingBandShiftsItemsBelowTheText) {
  OneBand b;
  setProp(*b.band, "extensible", "oui");
  setProp(*b.band, "fond", "#FF0000");
  b.band->height = 10;
  addText(*b.band, "t", 0, 1, courierWidthMm(10), 5, "aaaaaaaaaa bbbbbbbbbb cccccccccc", {{"bordure", "#000000"}});
  for (double y : {6.0, 5.995, 5.98}) {
    ReportItemP r = newItem("rectangle", "r", 50, y, 10, 2);
    b.band->items.push_back(r);
  }
  const std::string c = b.content();
  const double growth = 36 / kK - 5;  // three lines of 12 points in a 5 mm box
  const double h = 10 + growth;
  const auto re = linesWith(c, "re");
  ASSERT_EQ(re.size(), 5u) << c;
  // The background spans the band's strip and its whole grown height.
  EXPECT_EQ(re[0], pdf::num(15 * kK) + " " + pdf::num((297 - 10 - h) * kK) + " " + pdf::num(bandWidth(*b.design) * kK) +
                       " " + pdf::num(h * kK) + " re");
  // The text's own box grows to its three lines.
  EXPECT_EQ(re[1], pdf::num(15 * kK) + " " + pdf::num((297 - 11 - 36 / kK) * kK) + " " +
                       pdf::num(courierWidthMm(10) * kK) + " 36 re");
  // At or below the text's bottom edge (within 0.01 mm): moved down.
  auto rectAt = [&](double top) {
    return pdf::num(65 * kK) + " " + pdf::num((297 - top - 2) * kK) + " " + pdf::num(10 * kK) + " " + pdf::num(2 * kK) +
           " re";
  };
  EXPECT_EQ(re[2], rectAt(16 + growth));
  EXPECT_EQ(re[3], rectAt(15.995 + growth));
  EXPECT_EQ(re[4], rectAt(15.98));
}

TEST(ReportDraw, ClipAndVerticalPlacement) {
  OneBand b;
  // Not extensible: four lines in a 5 mm box are cut by the clip.
  addText(*b.band, "t", 0, 0, courierWidthMm(3), 5, "aaa bbb ccc ddd", {{"vertical", "bas"}});
  addText(*b.band, "m", 0, 10, 100, 10, "x", {{"vertical", "milieu"}});
  const std::string c = b.content();
  const auto clips = linesWith(c, "re W n");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0], pdf::num(15 * kK) + " " + pdf::num((297 - 15) * kK) + " " + pdf::num(courierWidthMm(3) * kK) +
                          " " + pdf::num(5 * kK + 0.01) + " re W n");
  const auto td = linesWith(c, "Td");
  ASSERT_EQ(td.size(), 5u);
  // Taller than its box: "bas" starts at the top all the same.
  EXPECT_EQ(td[0], pdf::num(15 * kK + 1) + " " + pdf::num((297 - 10) * kK - 8.36) + " Td");
  EXPECT_EQ(td[3], pdf::num(15 * kK + 1) + " " + pdf::num((297 - 10) * kK - 8.36 - 36) + " Td");
  // "milieu": half the room left by one line.
  EXPECT_EQ(td[4], pdf::num(15 * kK + 1) + " " + pdf::num((297 - 20) * kK - (10 * kK - 12) / 2 - 8.36) + " Td");
  // Every clip is closed.
  EXPECT_EQ(linesWith(c, "q").size(), linesWith(c, "Q").size());
}

TEST(ReportDraw, LinesRunTopLeftToBottomRight) {
  OneBand b;
  b.band->items.push_back(newItem("ligne", "h", 0, 2, 50, 0));
  b.band->items.push_back(newItem("ligne", "d", 10, 2, 50, 20));
  b.band->items.push_back(newItem("cercle", "autre", 0, 0, 50, 20));  // an unknown kind: nothing
  const auto ls = linesWith(b.content(), "l S");
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[0], at(15, 12) + " m " + at(65, 12) + " l S");
  EXPECT_EQ(ls[1], at(25, 12) + " m " + at(75, 32) + " l S");
}

TEST(ReportDraw, Pictures) {
  TempDir dir;
  // 40 x 400 pixels: 30 x 300 points at their natural size.
  std::string rows;
  for (int y = 0; y < 400; ++y) rows += std::string(1, '\0') + std::string(40 * 3, '\x80');
  writeFile(dir.path("haut.png"), png(ihdr(40, 400, 8, 2), rows));
  OneBand b;
  auto image = [&](const std::string& path, const std::string& mode) {
    ReportItemP item = newItem("image", "i", 0, 0, 100, 20);
    setProp(*item, "chemin", path);
    setProp(*item, "mode", mode);
    b.band->items.push_back(item);
  };
  image("{fichier}", "centre");  // relative: under the run's folder
  image("", "centre");           // nothing
  image(dir.path("absent.png"), "centre");
  image("{inconnu}", "centre");  // names nothing: empty path, also in a preview
  const std::string c = b.content(varsOf({{"fichier", "./sous/../haut.png"}}), dir.root());
  const auto cm = linesWith(c, "cm");
  ASSERT_EQ(cm.size(), 1u) << c;
  // Only the side larger than the box shrinks.
  const double wPt = 100 * kK, hPt = 20 * kK;
  EXPECT_EQ(cm[0], "30 0 0 " + pdf::num(hPt) + " " + pdf::num(15 * kK + (wPt - 30) / 2) + " " +
                       pdf::num((297 - 30) * kK) + " cm");
  // The missing file: a grey frame of the box.
  const auto re = linesWith(c, "re");
  ASSERT_EQ(re.size(), 1u);
  EXPECT_EQ(re[0],
            pdf::num(15 * kK) + " " + pdf::num((297 - 30) * kK) + " " + pdf::num(wPt) + " " + pdf::num(hPt) + " re");
  EXPECT_NE(c.find("0.7 0.7 0.7 RG"), std::string::npos);
}

TEST(ReportDraw, HeaderAtTopMarginFooterEndsAtBottomMargin) {
  ReportDesignP d = marginDesign();
  for (const ReportBandP& band : d->bands) band->items.push_back(newItem("ligne", "l", 0, 0, 10, 0));
  ReportRunP run = newRun(d, "x.pdf", "");
  auto doc = render(*run);  // no rows: one page with its header and footer
  ASSERT_EQ(doc->pages.size(), 1u);
  const auto ls = linesWith(doc->pages[0].content, "l S");
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[0], at(15, 10) + " m " + at(25, 10) + " l S");
  EXPECT_EQ(ls[1], at(15, 297 - 10 - 15) + " m " + at(25, 297 - 10 - 15) + " l S");
}

TEST(ReportDraw, FailedWriteCanBeTriedAgain) {
  TempDir dir;
  writeFile(dir.path("bloque"), "un fichier, pas un dossier");
  ReportDesignP d = marginDesign();
  addBand(*d, "ligne", 7);
  addText(*d->bands.back(), "t", 0, 0, 100, 7, "{x}");
  ReportRunP run = newRun(d, dir.path("bloque/sortie.pdf"), "");
  add(*run, "ligne", varsOf({{"x", "ligne un"}}));
  EXPECT_THROW(finish(*run), IOError);
  EXPECT_TRUE(run->finished);
  EXPECT_FALSE(run->saved);
  EXPECT_THROW(add(*run, "ligne", {}), ReportError);  // closed once finishing began
  std::filesystem::remove(dir.path("bloque"));
  EXPECT_EQ(finish(*run), dir.path("bloque/sortie.pdf"));
  EXPECT_TRUE(run->saved);
  EXPECT_EQ(pageCount(*run), 1);
  EXPECT_EQ(testing::run("qpdf --check " + dir.path("bloque/sortie.pdf") + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(testing::run("pdftotext " + dir.path("bloque/sortie.pdf") + " -").out.rfind("ligne un\n", 0), 0u);
}

// The bytes of a written report stay those the report layer wrote before
// its property and variable look-ups were sped up: a design like the
// default "factures" (header, rows with texts aligned left and right,
// numbers with decimals, a footer with the page count) with a boxed,
// filled and wrapping text and a rectangle, over several pages.
TEST(ReportDraw, BytesStayAsBefore) {
  TempDir dir;
  ReportDesignP d = newDesign("factures");
  ReportBandP head = addBand(*d, "entete", 22);
  addItem(*head, "texte", "titre", 0, 2, 108, 10, {{"texte", "{titre}"}, {"taille", "16"}, {"gras", "true"}});
  addItem(*head, "ligne", "trait", 0, 18, 180, 0, {{"epaisseur", "1"}});
  ReportBandP row = addBand(*d, "ligne", 7);
  addItem(*row, "texte", "libelle", 0, 1, 126, 5, {{"texte", "{libelle}"}});
  addItem(*row, "texte", "valeur", 126, 1, 54, 5,
          {{"texte", "{ valeur : 2 } €"}, {"alignement", "droite"}, {"couleur", "#204080"}});
  ReportBandP note = addBand(*d, "note", 12);
  setProp(*note, "extensible", "true");
  setProp(*note, "fond", "#f0f0f0");
  addItem(*note, "texte", "corps", 5, 1, 60, 5,
          {{"texte", "{remarque}"}, {"bordure", "#880000"}, {"police", "times"}, {"italique", "oui"}});
  addItem(*note, "rectangle", "cadre", 100, 1, 40, 8, {{"rayon", "2"}, {"fond", "#ffeecc"}});
  ReportBandP foot = addBand(*d, "pied", 10);
  addItem(*foot, "ligne", "trait", 0, 1, 180, 0, {{"couleur", "#888888"}});
  addItem(*foot, "texte", "page", 90, 3, 90, 5,
          {{"texte", "Page {page} / {nombre de page}"}, {"alignement", "droite"}, {"taille", "8"}});

  ReportRunP run = newRun(d, dir.path("factures.pdf"), "");
  setHeader(*run, "entete", varsOf({{"titre", "Factures de décembre"}}));
  setFooter(*run, "pied", {});
  for (int i = 1; i <= 120; ++i) {
    add(*run, "ligne", varsOf({{"libelle", "Article " + std::to_string(i)}, {"valeur", std::to_string(i * 37.25)}}));
    if (i % 25 == 0)
      add(*run, "note",
          varsOf({{"remarque", "Sous-total après " + std::to_string(i) +
                                   " lignes, reporté sur la page suivante avec les frais de port."}}));
  }
  finish(*run);
  EXPECT_EQ(run->pages.size(), 4u);
  // The creation date is the clock's: it is set to one instant before
  // hashing (its length, and so every offset after it, never changes).
  std::string bytes = readFile(dir.path("factures.pdf"));
  const size_t date = bytes.find("/CreationDate (D:");
  ASSERT_NE(date, std::string::npos);
  bytes.replace(date + 17, 14, "20260101000000");
  EXPECT_EQ(toHex(sha256(bytes)), "cb364ef4713fece749636bc11ebecf34a8ca80ea7fa6c5e2272b79caa9e33fd0");
}

}  // namespace
}  // namespace varno
