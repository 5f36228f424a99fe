// Completion: the sources chosen by the character before the word, the
// refiltering while typing and what accepting inserts.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gui_package/pkg_interface.h"
#include "gui_package/vocabulary.h"
#include "studio/codeeditor/completion.h"
#include "studio/codeeditor/input.h"
#include "studio/varnolang.h"
#include "tests/studio/codeeditor/editor_fixture.h"
#include "tests/studio/docs_fixture.h"

namespace varno {
namespace {

using testing::EditorRig;
using Lines = std::vector<std::string>;

// Opens completion with the cursor at the end of the text's last line.
EditorRig completeAt(const std::string& text) {
  testing::ensureDocs();
  EditorRig r;
  EditorDocument& d = r.open(text);
  d.curLine = d.anchorLine = d.lines.size() - 1;
  d.curCol = d.anchorCol = int64_t(d.lines.back().size());
  openCompletion(*r.e);
  return r;
}

const CompletionItem* find(const CompletionState& c, const std::string& label) {
  for (const auto& it : c.items)
    if (it.label == label) return &it;
  return nullptr;
}

TEST(EditorCompletion, SourcesByTheCharacterBeforeTheWord) {
  {  // a package name: its members only
    EditorRig r = completeAt("fichier.");
    const auto& c = r.e->completion;
    ASSERT_EQ(c.items.size(), 1u);
    EXPECT_EQ(c.items[0].label, "lire");
    EXPECT_EQ(c.items[0].kind, 3);
    EXPECT_TRUE(c.open);
  }
  {  // a control variable: members (none), then events and properties
    EditorRig r = completeAt("bouton.");
    const auto& c = r.e->completion;
    ASSERT_EQ(c.items.size(), 27u + 35u);
    EXPECT_EQ(c.items[0].label, "surclic");
    EXPECT_EQ(c.items[0].kind, 23);
    EXPECT_EQ(c.items[0].detail, "gestionnaire : objet.surclic = @PROCEDURE");
    EXPECT_EQ(c.items[27].label, "valeur");
    EXPECT_EQ(c.items[27].kind, 10);
  }
  {  // a dot after a space: the global functions, then events and properties
    EditorRig r = completeAt("x = .");
    EXPECT_NE(find(r.e->completion, "longueur"), nullptr);
    EXPECT_EQ(find(r.e->completion, "calcul"), nullptr);
  }
  {  // a method call: every method of every type
    EditorRig r = completeAt("x:");
    const auto& c = r.e->completion;
    ASSERT_EQ(c.items.size(), 2u);
    EXPECT_EQ(c.items[0].kind, 2);
  }
  {  // anywhere else: keywords, globals, packages, then the document's words
    EditorRig r = completeAt("total = 1\nsi = 2\nMAXI = 3\n");
    const auto& c = r.e->completion;
    EXPECT_EQ(c.items.size(), kKeywords.size() + 3 + 2 + 1);
    EXPECT_EQ(c.items[0].label, std::string(kKeywords[0]));
    EXPECT_EQ(find(c, "si")->detail, "mot-clé");
    EXPECT_EQ(find(c, "essai")->detail, "paquet : essai.fonction(...) ou paquet(\"essai\")");
    EXPECT_EQ(find(c, "total")->kind, 6);
    EXPECT_EQ(find(c, "MAXI"), nullptr);
    EXPECT_TRUE(c.open);
  }
}

// After a control's dot the editor offers every name the package's
// controls answer to, each once, in the order it has always shown them.
TEST(EditorCompletion, OffersEveryPropertyThePackageAccepts) {
  std::set<std::string> accepted;
  for (const ui::ControlProperty& p : ui::controlProperties()) accepted.emplace(p.name);
  const std::vector<std::string>& offered = completionPropertyNames();
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), accepted);
  EXPECT_EQ(offered.size(), accepted.size());
  EXPECT_EQ(offered,
            (std::vector<std::string>{
                "valeur",  "num",          "libelle",  "texte",   "titre",       "visible",     "etat",
                "actif",   "infobulle",    "nom",      "x",       "y",           "largeur",     "hauteur",
                "couleur", "couleurtexte", "fond",     "bordure", "accent",      "rayon",       "coche",
                "min",     "max",          "ancrage",  "poids",   "largeurfixe", "hauteurfixe", "etirer",
                "marge",   "espacement",   "colonnes", "famille", "genre",       "theme",       "garderouverte"}));
}

// The handler slots offered are slots the package calls; the only one left
// out is the event that keeps the toolkit's English name.
TEST(EditorCompletion, OffersTheHandlerSlotsThePackageCalls) {
  std::set<std::string> notOffered;
  for (const ReferenceRow& row : interfaceEventRows()) notOffered.insert(row.name);
  for (const std::string& name : completionEventNames()) EXPECT_EQ(notOffered.erase(name), 1u) << name;
  EXPECT_EQ(notOffered, (std::set<std::string>{"surmiddledoubleclick"}));
  EXPECT_EQ(completionEventNames(),
            (std::vector<std::string>{
                "surclic",          "surdoubleclic", "surclicdroit",  "surclicmilieu",  "surdoubleclicdroit",
                "surboutonbas",     "surboutonhaut", "surentree",     "sursortie",      "surdeplacement",
                "surmolette",       "surtouchebas",  "surtouchehaut", "sursaisie",      "surfocus",
                "surfinfocus",      "surchangement", "surselection",  "surdeploiement", "surrepli",
                "survalidation",    "surouverture",  "surfermeture",  "surredimension", "suractivation",
                "surdesactivation", "surevenement"}));
}

TEST(EditorCompletion, RefilterPutsPrefixMatchesFirstAndClosesOnCompleteWord) {
  EditorRig r = completeAt("x sur");
  EditorDocument& d = r.d();
  auto& c = r.e->completion;
  c.items = {{"xsurface", "", "", "", 6}, {"Surclic", "", "", "", 23}, {"autre", "", "", "", 6}};
  refilter(*r.e);
  EXPECT_EQ(c.filtered, (std::vector<int64_t>{1, 0}));
  EXPECT_TRUE(c.open);
  d.lines.mut(0) = "x surclic";
  d.curCol = d.anchorCol = 9;
  refilter(*r.e);
  EXPECT_EQ(c.filtered, (std::vector<int64_t>{1}));
  EXPECT_FALSE(c.open);  // the word is complete
  c.open = true;
  d.curCol = 1;
  refilter(*r.e);  // before the word's start
  EXPECT_FALSE(c.open);
}

TEST(EditorCompletion, AWordTypedInFullRanksItsOwnEntryFirst) {
  EditorRig r = completeAt("x sinon");
  auto& c = r.e->completion;
  c.items = {{"sinonsi", "", "", "", 14}, {"Sinon", "", "", "", 14}, {"asinon", "", "", "", 6}, {"si", "", "", "", 14}};
  refilter(*r.e);
  EXPECT_EQ(c.filtered, (std::vector<int64_t>{1, 0, 2}));  // the rest keeps its order
  EXPECT_TRUE(c.open);
  EXPECT_TRUE(selectionIsTyped(*r.e));
  c.sel = 1;
  EXPECT_FALSE(selectionIsTyped(*r.e));
  r.d().lines.mut(0) = "x sino";
  r.d().curCol = r.d().anchorCol = 6;
  refilter(*r.e);  // not a whole entry: the list order stands
  EXPECT_EQ(c.filtered, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_FALSE(selectionIsTyped(*r.e));
}

// Typed letter by letter, then Return and more text: the words come out as
// typed, whatever longer keyword the list also offered.
TEST(EditorCompletion, ReturnAfterAWholeWordBreaksTheLine) {
  testing::ensureDocs();
  for (std::string word : {"sinon", "retour", "par"}) {
    EditorRig r;
    r.open("");
    for (char ch : word) onText(*r.e, std::string(1, ch));
    ASSERT_TRUE(r.e->completion.open) << word;
    EXPECT_TRUE(onKey(*r.e, {13, 0, false}));
    EXPECT_FALSE(r.e->completion.open) << word;
    onText(*r.e, "x");
    ASSERT_EQ(r.d().lines.size(), 2) << word;
    EXPECT_EQ(r.d().lines[0], word);
    EXPECT_EQ(r.d().lines[1].back(), 'x') << word;
  }
  EditorRig r;  // a word still being typed is completed as before
  r.open("");
  for (char ch : std::string("sinons")) onText(*r.e, std::string(1, ch));
  EXPECT_TRUE(onKey(*r.e, {13, 0, false}));
  EXPECT_EQ(r.lines(), Lines{"sinonsi"});
}

TEST(EditorCompletion, AcceptReplacesFromTheWordStartOnly) {
  EditorRig r = completeAt("abc lon");
  EditorDocument& d = r.d();
  auto& c = r.e->completion;
  ASSERT_TRUE(c.open);
  ASSERT_EQ(c.items[size_t(c.filtered[0])].label, "longueur");
  d.anchorCol = 1;  // a selection wider than the word
  acceptCompletion(*r.e);
  EXPECT_EQ(r.lines(), Lines{"abc longueur"});
  EXPECT_FALSE(c.open);
  EXPECT_EQ(d.curCol, 12);
  EXPECT_EQ(d.wantCol, 12);
  EXPECT_EQ(d.undoStack.size(), 1u);
  EXPECT_EQ(r.eventTexts(), (Lines{"C 1 13 edit", "S 1 13 pos:1:13"}));
  acceptCompletion(*r.e);  // closed: nothing
  EXPECT_EQ(r.lines(), Lines{"abc longueur"});
}

}  // namespace
}  // namespace varno
