// The design model: the uid counter and the naming rules.
#include <gtest/gtest.h>

#include <set>

#include "reports/design_file.h"
#include "reports/design_model.h"

using namespace varno;

namespace {

// Band k gets the k-th name, so the tests can refer to bands[0] and bands[1] by the order of their
// arguments.
ReportDesignP designWithBands(std::initializer_list<const char*> names) {
  ReportDesignP d = newDesign("t");
  for (const char* n : names) d->bands.push_back(newBand(n, 10));
  return d;
}

}  // namespace

TEST(EtatsModel, UidsAreFreshAndDistinct) {
  int64_t before = nextUid();
  EXPECT_EQ(nextUid(), before + 1);
  std::set<int64_t> seen;
  for (int k = 0; k < 2; ++k) {
    ReportDesignP d = newReport("ventes");
    seen.insert(d->uid);
    for (auto& b : d->bands) {
      seen.insert(b->uid);
      for (auto& it : b->items) seen.insert(it->uid);
    }
  }
  // Each design takes one uid for itself, 3 for its bands and 7 for its items, so two designs give
  // 22. A repeated uid would leave the set smaller.
  EXPECT_EQ(seen.size(), 2u * (1 + 3 + 7));
  // The second nextUid() call above already took before + 1, so even the smallest uid seen must
  // lie past it.
  EXPECT_GT(*seen.begin(), before + 1);
}

TEST(EtatsModel, FindBand) {
  ReportDesignP d = designWithBands({"entete", "ligne"});
  EXPECT_EQ(findBand(*d, "ENTETE"), d->bands[0]);
  EXPECT_EQ(findBand(*d, "entête"), d->bands[0]);
  // Lowering the ASCII letters gives "en-tête", another spelling that leads to the band "entete".
  EXPECT_EQ(findBand(*d, "EN-TêTE"), d->bands[0]);
  EXPECT_EQ(findBand(*d, "ENTÊTE"), nullptr);  // only ASCII letters are lowered
  EXPECT_EQ(findBand(*d, "pied"), nullptr);
  // A band that has the accented name itself wins over the alias.
  ReportDesignP e = designWithBands({"entete", "Entête"});
  EXPECT_EQ(findBand(*e, "entête"), e->bands[1]);
  ReportDesignP f = designWithBands({"ENTÊTE"});
  // Both sides lower to "entÊte" with the capital Ê untouched, so the names match directly,
  // without the alias.
  EXPECT_EQ(findBand(*f, "entÊte"), f->bands[0]);
}

TEST(EtatsModel, UniqueNames) {
  // "ZONE" blocks "zone" because case is ignored. Numbering starts at 2, and the result keeps the
  // spelling asked for.
  EXPECT_EQ(uniqueBandName(*designWithBands({"ZONE"}), "zone"), "zone2");
  EXPECT_EQ(uniqueBandName(*designWithBands({"zone", "zone2"}), "zone"), "zone3");
  EXPECT_EQ(uniqueBandName(*designWithBands({"ligne"}), "zone"), "zone");

  ReportDesignP d = designWithBands({"a", "b"});
  d->bands[0]->items.push_back(newItem("texte", "texte1", 0, 0, 1, 1));
  d->bands[1]->items.push_back(newItem("texte", "TEXTE2", 0, 0, 1, 1));
  d->bands[1]->items.push_back(newItem("rectangle", "cadre1", 0, 0, 1, 1));
  // Names are unique across the whole design: "texte1" sits in one band and "TEXTE2" in the other,
  // so 3 is the first free number.
  EXPECT_EQ(uniqueItemName(*d, "texte"), "texte3");
  EXPECT_EQ(uniqueItemName(*d, "rectangle"), "cadre2");
  EXPECT_EQ(uniqueItemName(*d, "ligne"), "trait1");
  EXPECT_EQ(uniqueItemName(*d, "image"), "image1");
  EXPECT_EQ(uniqueItemName(*d, "cercle"), "element1");
  EXPECT_EQ(uniqueItemName(*d, "Texte"), "element1");  // kinds compare exactly
  // Items come band by band, so index 1 is the first item of the second band. The assert stops the
  // test before a short list is indexed.
  ASSERT_EQ(allItems(*d).size(), 3u);
  EXPECT_EQ(allItems(*d)[1]->name, "TEXTE2");
}

TEST(EtatsModel, IsName) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"", false},    {"_a", false}, {"1a", false}, {"a-b", false}, {"été", false},
               {"a b", false}, {"a", true},   {"A_1", true}, {"zone2", true}};
  for (const Case& c : cases) EXPECT_EQ(isName(c.text), c.ok) << c.text;
}
