/*
 * Compares the designer's palette with tables written out by hand: what each kind shows, which
 * properties it offers, how the window and unknown names are answered, and how kinds added by a
 * user build on others. The number and order of the built-in entries come from ui::controlKinds,
 * so a new kind does not break the tables. User entries go into state shared by the whole process;
 * initPalette drops them, and the fixture calls it before and after each test so that none sees
 * another's kinds.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_package/kinds.h"
#include "studio/formdesigner/form_catalogue.h"

namespace varno {
namespace {

// Keeps order and repeats, which the user kinds test needs: there "couleur" must appear twice.
std::vector<std::string> names(const std::vector<PropDef>& props) {
  std::vector<std::string> out;
  for (const PropDef& p : props) out.push_back(p.name);
  return out;
}

// The order counts: allProps puts these twelve last, in this order, and the checks on commonProps
// pick entries by position, 1 being "visible" and 8 "etirer".
const std::vector<std::string> kCommon = {"infobulle", "visible", "etat",   "largeurfixe", "hauteurfixe", "x",
                                          "y",         "poids",   "etirer", "ancrage",     "couleur",     "fond"};

// The first list is taken by value, so the caller's copy stays unchanged. Repeats are not removed.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { initPalette(); }
  void TearDown() override { initPalette(); }
};

// The catalogue is the kind rows in their order, each as the designer
// shows it; the table below holds what the palette shows for the kinds it
// names, a kind added later checked by its row alone.
TEST_F(Catalogue, BuiltInsInOrderWithSectionsGlyphsAndEvents) {
  // "own" holds just the events a kind adds; the common ones are put in front when the row is
  // compared.
  struct Row {
    const char* kind;
    const char* category;
    const char* letter;
    bool container;
    std::vector<std::string> own;
  };
  const std::string D = "Dispositions", C = "Contrôles", N = "Données";
  const std::vector<Row> rows = {
      {"conteneur", "Dispositions", "▭", true, {}},
      {"cadre", "Dispositions", "▢", true, {}},
      {"panneau", "Dispositions", "⇕", true, {}},
      {"separateur", "Dispositions", "‖", true, {"surchangement"}},
      {"onglets", "Dispositions", "⊓", true, {"surchangement"}},
      {"page", "Dispositions", "⊔", true, {}},
      {"etiquette", "Contrôles", "A", false, {}},
      {"bouton", "Contrôles", "B", false, {}},
      {"saisie", "Contrôles", "E", false, {"surchangement", "sursaisie"}},
      {"cases", "Contrôles", "✓", false, {"surchangement"}},
      {"radio", "Contrôles", "◉", false, {"surchangement"}},
      {"combo", "Contrôles", "▾", false, {"surselection"}},
      {"liste", "Contrôles", "☰", false, {"surselection"}},
      {"compteur", "Contrôles", "S", false, {"surchangement"}},
      {"curseur", "Contrôles", "-", false, {"surchangement"}},
      {"plage", "Contrôles", "↔", false, {"surchangement"}},
      {"jauge", "Contrôles", "▰", false, {}},
      {"notation", "Contrôles", "★", false, {"surchangement"}},
      {"ascenseur", "Contrôles", "↕", false, {"surchangement"}},
      {"image", "Contrôles", "▣", false, {}},
      {"codebarre", "Contrôles", "║", false, {}},
      {"calendrier", "Données", "▦", false, {"surchangement"}},
      {"graphe", "Données", "▮", false, {}},
      {"arbre", "Données", "⌥", false, {"surselection", "surdeploiement", "surrepli"}},
      {"tableau", "Données", "▤", false, {"surselection"}},
      {"grille", "Données", "▦", false, {"surselection", "surchangement", "survalidation"}},
      {"kanban", "Données", "▥", false, {"surselection"}},
      {"mosaique", "Données", "▚", false, {}},
      {"gantt", "Données", "▬", false, {}},
      {"markdown", "Données", "M", false, {"surselection"}},
      {"barremenu", "Données", "≡", false, {"surselection"}},
  };
  const std::vector<PaletteEntry> all = paletteEntries();
  const std::span<const ui::ControlKind> kinds = ui::controlKinds();
  // Stops the test on a difference, because the loop uses one index for both lists.
  ASSERT_EQ(all.size(), kinds.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].kind);
    EXPECT_EQ(all[i].kind, kinds[i].name);
    // A built-in is its own base and has no constructor template; those two fields serve the
    // entries a user adds.
    EXPECT_EQ(all[i].base, all[i].kind);
    EXPECT_FALSE(all[i].category.empty());
    EXPECT_FALSE(all[i].letter.empty());
    EXPECT_EQ(all[i].ctor, "");
    // std::equal reads as many events from the entry as there are common ones, so a shorter list
    // must stop the test first.
    ASSERT_GE(all[i].events.size(), commonEvents().size());
    EXPECT_TRUE(std::equal(commonEvents().begin(), commonEvents().end(), all[i].events.begin()));
  }
  size_t after = 0;  // the table's kinds come in its order
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    // The search starts behind the previous match, so a kind out of order is not found, while
    // kinds the table does not name are passed over. A match at index 1 sets "after" to 2.
    auto it =
        std::find_if(all.begin() + long(after), all.end(), [&](const PaletteEntry& e) { return e.kind == r.kind; });
    ASSERT_NE(it, all.end());
    after = size_t(it - all.begin()) + 1;
    EXPECT_EQ(it->category, r.category);
    EXPECT_EQ(it->letter, r.letter);
    EXPECT_EQ(it->container, r.container);
    // The whole list is compared: the common events come first, then the kind's own in the table's
    // order.
    EXPECT_EQ(it->events, plus(commonEvents(), r.own));
  }
  EXPECT_EQ(commonEvents(), (std::vector<std::string>{"surclic", "surdoubleclic", "surclicdroit", "surentree",
                                                      "sursortie", "surfocus", "surfinfocus", "surtouchebas"}));
}

TEST_F(Catalogue, AllPropsOfEveryKindOfKind) {
  // Shared by the kinds that lay out children, but its place varies: "titre" comes before it for a
  // frame or a page, "defilement" after it for a panel.
  const std::vector<std::string> layout = {"disposition", "marge", "espacement", "colonnes"};
  struct Row {
    const char* kind;
    std::vector<std::string> own;
  };
  const std::vector<Row> rows = {
      {"conteneur", layout},
      {"cadre", plus({"titre"}, layout)},
      {"panneau", plus(layout, {"defilement"})},
      {"separateur", {"vertical", "position"}},
      {"onglets", {}},
      {"page", plus({"titre"}, layout)},
      {"etiquette", {"libelle", "alignement"}},
      {"bouton", {"libelle", "defaut", "annuler"}},
      {"saisie", {"texte", "indication", "multiligne"}},
      {"plage", {"basse", "haute", "min", "max"}},
      {"grille", {"colonnes", "multi", "modifiable"}},
      {"mosaique", {}},
      // Unknown kinds, letter case included, read as labels.
      {"inconnu", {"libelle", "alignement"}},
      {"Bouton", {"libelle", "alignement"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(names(allProps(r.kind)), plus(r.own, kCommon));
  }
  // Three properties of its own and the twelve common ones, 15 in all.
  EXPECT_EQ(allProps("bouton").size(), 3 + kCommon.size());
  // The window gets none of the common properties, so its list is complete as written here.
  EXPECT_EQ(names(allProps("fenetre")),
            (std::vector<std::string>{"titre", "largeur", "hauteur", "disposition", "theme", "sombre"}));

  // Positions follow the list just checked: 1 is "largeur", 3 "disposition" and 4 "theme".
  std::vector<PropDef> win = allProps("fenetre");
  EXPECT_EQ(win[1].kind, pkInt);
  EXPECT_EQ(win[1].defaultValue, "640");
  EXPECT_EQ(win[3].choices, layoutNames());
  EXPECT_EQ(win[4].choices, (std::vector<std::string>{"natif", "windows", "macos", "linux"}));
  std::vector<PropDef> md = allProps("markdown");
  EXPECT_EQ(md[0].defaultValue, "# Titre\nTexte en **Markdown**.");
  std::vector<PropDef> common = commonProps();
  // "etirer" has three choices and not two: the empty one stands beside true and false.
  EXPECT_EQ(common[8].choices, (std::vector<std::string>{"", "true", "false"}));
  EXPECT_EQ(common[1].defaultValue, "true");
}

// The window is answered by findEntry without being a palette row, with an empty category and its
// own events. An unknown name gets an entry too, so callers need no null check.
TEST_F(Catalogue, WindowAndUnknownEntries) {
  PaletteEntry w = findEntry("fenetre");
  EXPECT_EQ(w.base, "fenetre");
  EXPECT_EQ(w.letter, "▢");
  EXPECT_EQ(w.category, "");
  EXPECT_EQ(w.events, (std::vector<std::string>{"surouverture", "surfermeture", "surredimension", "surtouchebas"}));
  EXPECT_TRUE(isContainerKind("fenetre"));
  EXPECT_EQ(baseOf("fenetre"), "fenetre");
  for (const char* k : {"xyz", "Bouton", ""}) {
    SCOPED_TRACE(k);
    PaletteEntry e = findEntry(k);
    EXPECT_EQ(e.kind, k);
    EXPECT_EQ(e.base, "etiquette");
    EXPECT_EQ(e.letter, "?");
    EXPECT_EQ(e.category, "");
    EXPECT_FALSE(e.container);
    // The entry of an unknown kind stays empty even though its base is the label; it is allProps
    // that goes on to list the label's properties for such a name.
    EXPECT_TRUE(e.props.empty());
    EXPECT_TRUE(e.events.empty());
    EXPECT_FALSE(isContainerKind(k));
    EXPECT_EQ(baseOf(k), "etiquette");
  }
  // Copies: changing one changes nothing in the catalogue.
  PaletteEntry b = findEntry("bouton");
  b.props.clear();
  EXPECT_EQ(findEntry("bouton").props.size(), 3u);
}

TEST_F(Catalogue, UserKindsFollowTheirBase) {
  PaletteEntry groupe;
  groupe.kind = "groupe";
  groupe.base = "cadre";
  // Three cases in one list: "titre" collides with a property of the base, "couleur" with a common
  // one, and "note" with neither.
  groupe.props = {prop("titre", pkInt, "9"), prop("couleur", pkColor, "#FF0000"), prop("note", pkNum, "1")};
  PaletteEntry bouton;  // named like a built-in: never found
  bouton.kind = "bouton";
  bouton.base = "etiquette";
  PaletteEntry deuxieme;  // a user base, followed one level
  deuxieme.kind = "sousgroupe";
  deuxieme.base = "groupe";
  deuxieme.props = {prop("extra", pkText)};
  // Replaces the user entries as a whole, so all three are handed over in one call.
  setUserEntries({groupe, bouton, deuxieme});

  // The entry that reuses the name "bouton" is still counted here, although findEntry answers with
  // the built-in.
  ASSERT_EQ(paletteEntries().size(), ui::controlKinds().size() + 3);
  // The flag comes from the base "cadre"; the entry's own container field was left unset.
  EXPECT_TRUE(isContainerKind("groupe"));
  EXPECT_EQ(baseOf("groupe"), "cadre");
  // The base's properties first (its "titre" wins), then the own ones not
  // yet named, then the common ones: "couleur" twice.
  EXPECT_EQ(names(allProps("groupe")),
            plus({"titre", "disposition", "marge", "espacement", "colonnes", "couleur", "note"}, kCommon));
  // The type shows which definition won: the base's text property, not the integer one declared by
  // the user entry.
  EXPECT_EQ(allProps("groupe")[0].kind, pkText);
  EXPECT_EQ(findEntry("bouton").base, "bouton");
  // One level only: the user base's own properties, not the built-in's.
  EXPECT_EQ(names(allProps("sousgroupe")), plus({"titre", "couleur", "note", "extra"}, kCommon));
  EXPECT_FALSE(isContainerKind("sousgroupe"));  // the user base's flag was never set
  initPalette();
  EXPECT_EQ(paletteEntries().size(), ui::controlKinds().size());
}

}  // namespace
}  // namespace varno
