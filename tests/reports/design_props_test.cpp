// The property catalogue and the readers of property texts.
#include <gtest/gtest.h>

#include <cmath>

#include "reports/design_props.h"
#include "reports/white_space.h"

using namespace varno;

TEST(EtatsProps, CatalogueShape) {
  // Joining names and defaults into one string lets a single comparison check the order of the
  // properties too.
  auto names = [](const std::vector<PropDef>& defs) {
    std::string out;
    for (const PropDef& d : defs) out += d.name + "=" + d.defaultValue + ";";
    return out;
  };
  EXPECT_EQ(names(reportProps()),
            "format=A4;orientation=portrait;margehaut=12;margebas=12;margegauche=15;margedroite=15;");
  EXPECT_EQ(names(bandProps()), "extensible=false;sautavant=false;fond=;");
  EXPECT_EQ(names(itemProps("texte")),
            "texte=Texte;police=helvetica;taille=10;gras=false;italique=false;souligne=false;alignement=gauche;"
            "vertical=haut;retour=true;couleur=#000000;fond=;bordure=;epaisseur=0.5;");
  EXPECT_EQ(names(itemProps("rectangle")), "bordure=#000000;epaisseur=0.5;fond=;rayon=0;");
  EXPECT_EQ(names(itemProps("ligne")), "couleur=#000000;epaisseur=0.5;pointille=false;");
  EXPECT_EQ(names(itemProps("image")), "chemin=;mode=ajuster;");
  EXPECT_TRUE(itemProps("cercle").empty());
  EXPECT_TRUE(itemProps("Texte").empty());
  // Kinds and choices where the designer needs them; choices only on choices.
  std::vector<PropDef> t = itemProps("texte");
  // The indexes follow the order of the "texte" string above: 1 is police, 2 taille, 3 gras and 9
  // couleur.
  EXPECT_EQ(t[1].kind, pkChoice);
  EXPECT_EQ(t[1].choices, (std::vector<std::string>{"helvetica", "times", "courier"}));
  EXPECT_EQ(t[9].kind, pkColor);
  EXPECT_EQ(t[2].kind, pkNum);
  EXPECT_EQ(t[3].kind, pkBool);
  EXPECT_EQ(reportProps()[0].choices, (std::vector<std::string>{"A4", "A5", "A3", "Lettre", "Legal"}));
  // The equality works both ways: a choice without choices fails, and so does any other kind that
  // has some.
  for (const auto& defs : {reportProps(), bandProps(), itemProps("texte"), itemProps("image")})
    for (const PropDef& d : defs) EXPECT_EQ(d.choices.empty(), d.kind != pkChoice) << d.name;
}

TEST(EtatsProps, GetAndSet) {
  ReportItem item;
  item.kind = "texte";
  EXPECT_EQ(getProp(item, "taille"), "10");
  setProp(item, "taille", "");
  EXPECT_EQ(getProp(item, "taille"), "");  // present but empty beats the default
  EXPECT_EQ(getProp(item, "inconnue"), "");
  // The empty "taille" set earlier is still stored in the item; "texte" was never set, so only a
  // default could have filled it.
  item.kind = "cercle";
  EXPECT_EQ(getProp(item, "texte"), "");  // an unknown kind has no defaults
  EXPECT_EQ(getProp(item, "taille"), "");

  PropList l;
  setIn(l, "a", "1");
  setIn(l, "b", "2");
  setIn(l, "a", "3");
  setIn(l, "c", "4");
  // Setting "a" again replaces its value in place: it stays first in the list and is not added
  // twice.
  EXPECT_EQ(l, (PropList{{"a", "3"}, {"b", "2"}, {"c", "4"}}));
  // "b" is not in the report catalogue, so the value comes from the list alone. "format" below is
  // the reverse case, and "FORMAT" shows that keys compare with case.
  EXPECT_EQ(getIn(l, reportProps(), "b"), "2");
  EXPECT_EQ(getIn(l, reportProps(), "format"), "A4");
  EXPECT_EQ(getIn(l, reportProps(), "FORMAT"), "");

  ReportBand band;
  EXPECT_EQ(getProp(band, "extensible"), "false");
  ReportDesign design;
  setProp(design, "cle", "v");  // keys outside the catalogue are kept
  EXPECT_EQ(getProp(design, "cle"), "v");
}

TEST(EtatsProps, IsTrueProp) {
  // Case and surrounding white space do not count, including Unicode blanks such as U+00A0 and
  // U+3000.
  for (const char* yes : {" Oui ", "VRAI", "1", "yes", "true", "\u00A0oui\u3000", "\tTrue\n"})
    EXPECT_TRUE(isTrueProp(yes)) << yes;
  // The last text starts with the lone byte A0, which is not UTF-8 for U+00A0 (C2 A0), so it is
  // not trimmed and the word does not match.
  for (const char* no : {"0", "non", "y", "", "false", "o ui", "\xA0oui"}) EXPECT_FALSE(isTrueProp(no)) << no;
}

TEST(EtatsProps, UnicodeTrim) {
  // All 25 code points, at both ends; bytes of broken UTF-8 are no space.
  std::string all =
      "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
      "\u200A\u2028\u2029\u202F\u205F\u3000";
  // Only the ends are trimmed; the blank between x and y stays.
  EXPECT_EQ(trimUnicodeSpace(all + "x y" + all), "x y");
  EXPECT_EQ(trimUnicodeSpace(all), "");
  EXPECT_EQ(trimUnicodeSpace("\u200Bx"), "\u200Bx");  // zero width space is not white space
  EXPECT_EQ(trimUnicodeSpace("\x85x\xA0"), "\x85x\xA0");
  // E2 80 begins the three-byte form of several blanks, such as U+2003, but without its last byte
  // it must be kept.
  EXPECT_EQ(trimUnicodeSpace("x\xE2\x80"), "x\xE2\x80");
  int count = 0;
  // Each true result adds 1, so walking the whole Unicode range also catches a code point wrongly
  // taken for a space.
  for (uint32_t cp = 0; cp < 0x110000; ++cp) count += isUnicodeSpace(cp);
  EXPECT_EQ(count, 25);
}

TEST(EtatsProps, Fnum) {
  // Rows that want -1 are refused texts, since -1 is the fallback passed to fnum. A comma works as
  // the decimal mark, so "1,234.5" has two marks and is refused. An underscore must stand between
  // two digits. A number too large becomes infinity and one too small becomes 0, neither of them
  // the fallback.
  struct Case {
    const char* text;
    double want;
  } cases[] = {{" 12,5 ", 12.5},
               {"1,234.5", -1},
               {"", -1},
               {"   ", -1},
               {"1_000", 1000},
               {"1__000", -1},
               {"_1", -1},
               {"1_", -1},
               {"1_.5", -1},
               {".5", 0.5},
               {"5.", 5},
               {".", -1},
               {"-3", -3},
               {"+2e3", 2000},
               {"1e", -1},
               {"1e308", 1e308},
               {"1e999", HUGE_VAL},
               {"-INF", -HUGE_VAL},
               {"Inf", HUGE_VAL},
               {"12abc", -1},
               {"0x10", -1},
               {"1 000", -1},
               {"\u00A0"
                "7\u2003",
                7},
               {"1e-400", 0}};
  for (const Case& c : cases) EXPECT_EQ(fnum(c.text, -1), c.want) << c.text;
  // NaN is not equal to itself, so these cases cannot go through the table's EXPECT_EQ. The
  // fallback 0 shows that NaN was really read.
  EXPECT_TRUE(std::isnan(fnum("nan", 0)));
  EXPECT_TRUE(std::isnan(fnum(" NaN ", 0)));
  EXPECT_EQ(fnum("nanx", 4), 4);
}

TEST(EtatsProps, RgbOf) {
  auto rgb = rgbOf("#FF8000");
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->r, 1);
  // Each pair of hex digits is divided by 255: 80 is 128, FF gives exactly 1.
  EXPECT_EQ(rgb->g, 128 / 255.0);
  EXPECT_EQ(rgb->b, 0);
  // Eight digits are accepted as well; the last pair leaves the green value unchanged.
  auto alpha = rgbOf(" #ff800080 ");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->g, 128 / 255.0);
  // The refused texts lack the "#", have 3, 7 or 9 digits, or hold a character that is not a hex
  // digit. "#ff80 0" has the right length but a blank inside.
  for (const char* bad : {"ff8000", "#f80", "#GG0000", "", "#FF80000", "#ff8000800", "#ff80 0"})
    EXPECT_FALSE(rgbOf(bad)) << bad;
}

TEST(EtatsProps, PageAndMargins) {
  ReportDesign d;
  EXPECT_EQ(pageSize(d), std::make_pair(210.0, 297.0));
  // The A4 width less the two default side margins: 210 - 15 - 15.
  EXPECT_EQ(bandWidth(d), 180);
  EXPECT_EQ(marginTop(d), 12);
  setProp(d, "format", "Lettre");
  setProp(d, "orientation", "PAYSAGE");
  // Landscape swaps the sides of the 215.9 x 279.4 sheet, and the word is matched without case.
  EXPECT_EQ(pageSize(d), std::make_pair(279.4, 215.9));
  // An unknown format falls back to A4. The orientation is not trimmed, so the leading blank
  // leaves the page in portrait.
  setProp(d, "format", "B5");
  setProp(d, "orientation", " paysage");  // exact word only
  EXPECT_EQ(pageSize(d), std::make_pair(210.0, 297.0));
  setProp(d, "format", "a3");
  EXPECT_EQ(pageSize(d), std::make_pair(297.0, 420.0));
  setProp(d, "margegauche", "abc");
  setProp(d, "margedroite", "-5");
  // A margin that is not a number falls back to its default, 15.
  EXPECT_EQ(marginLeft(d), 15);
  // A negative margin is taken as it is and widens the band: 297 - 15 + 5 = 287.
  EXPECT_EQ(bandWidth(d), 297 - 15 + 5);
}

TEST(EtatsProps, TextFontAndSize) {
  ReportItem it;
  it.kind = "texte";
  EXPECT_EQ(textSize(it), 10);
  EXPECT_EQ(textFont(it), pdf::fontOf("helvetica", false, false));
  // Sizes below 3 are raised to 3, and so is NaN, which does read as a number. Only "abc", which
  // does not, gives the default 10.
  struct Case {
    const char* taille;
    double want;
  } cases[] = {{"2", 3}, {"abc", 10}, {"12", 12}, {"3", 3}, {"-5", 3}, {"nan", 3}};
  for (const Case& c : cases) {
    setProp(it, "taille", c.taille);
    EXPECT_EQ(textSize(it), c.want) << c.taille;
  }
  setProp(it, "police", "times");
  // Two different spellings of true, so the font has to read the flags as isTrueProp does rather
  // than compare with "true".
  setProp(it, "gras", "oui");
  setProp(it, "italique", "1");
  EXPECT_EQ(textFont(it), pdf::fontOf("times", true, true));
}
