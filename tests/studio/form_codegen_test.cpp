/*
 * Checks the source written for a form, going from a model through generateCode to text and, for
 * whole forms, back through parseModel to a model that must write the same again. Golden files fix
 * complete sources byte for byte; the smaller tests cut the generated function apart with body and
 * statementsOf and compare its lines. ctorExpr is also tried alone, for the constructor of one
 * node. Tests with user kinds call setUserEntries before they create nodes, and the fixture's
 * initPalette removes those entries from the state all tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui_package/kinds.h"
#include "studio/formdesigner/form_codegen.h"
#include "studio/formdesigner/form_json.h"
#include "tests/studio/form_golden.h"
#include "tests/studio/form_source_check.h"

namespace varno {
namespace {

// Reads in binary mode, so line ends are compared as they are stored. A file that cannot be opened
// gives an empty string, which the golden test takes as a missing form.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The folder is a macro that must be defined as a string by the build; "clients" becomes
// form_clients.prg inside it.
std::string goldenPath(const std::string& name) { return std::string(KBVARNO_TEST_FORMS) + "/form_" + name + ".prg"; }

// The lines of the source between "fonction" and "finfonction", exclusive.
std::vector<std::string> body(const std::string& src) {
  std::vector<std::string> lines, out;
  std::istringstream in(src);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  bool inside = false;
  for (const std::string& l : lines) {
    // Matches at the start of a line only, so the word inside a comment or a string further along
    // does not open the body.
    if (l.rfind("fonction ", 0) == 0) {
      inside = true;
      continue;
    }
    // Stops at the first closing line, which keeps the drawing stored in comments below the
    // function out of the result. "retourner f" is still part of it.
    if (l == "finfonction") break;
    if (inside) out.push_back(l);
  }
  return out;
}

// The statements written for the first child of a window holding one node.
std::vector<std::string> statementsOf(const FormNodeP& n, const std::string& windowLayout = "vertical") {
  // The node goes into a new window named T. The window's layout can be chosen because it decides
  // whether the child gets x and y statements.
  FormModelP m = newModel("T");
  setProp(*m->root, "disposition", windowLayout);
  appendChild(m->root, n);
  std::vector<std::string> b = body(generateCode(*m));
  // globale, locale, the window; then up to the final assignment.
  return std::vector<std::string>(b.begin() + 3, b.end() - 2);
}

class FormCodegen : public ::testing::Test {
 protected:
  void SetUp() override { initPalette(); }
  void TearDown() override { initPalette(); }
};

TEST_F(FormCodegen, GoldenFormsByteForByte) {
  std::vector<std::pair<std::string, FormModelP>> forms = {{"clients", golden::clients()}};
  for (const std::string& k : golden::kinds()) forms.emplace_back(k, golden::formFor(k));
  // With the variable set, the loop writes the files and compares nothing; such a run passes
  // whatever the generator produces.
  const bool update = std::getenv("KBVARNO_UPDATE_GOLDEN") != nullptr;
  for (const auto& [name, model] : forms) {
    SCOPED_TRACE(name);
    std::string src = generateCode(*model);
    if (update) {
      std::ofstream(goldenPath(name), std::ios::binary) << src;
      continue;
    }
    const std::string golden = readFile(goldenPath(name));
    // A missing file is a failure of its own, but the loop goes on, so one run names every kind
    // that lacks its form.
    if (golden.empty()) {
      ADD_FAILURE() << "no golden form for this kind: KBVARNO_UPDATE_GOLDEN=1 writes it, and "
                       "tests/scripts/interface/formulaires/principal.prg should open it";
      continue;
    }
    EXPECT_EQ(src, golden);
    EXPECT_EQ(formcheck::problem(src), "");
    // Write, read, write.
    FormModelP back = parseModel(src);
    ASSERT_TRUE(back);
    // Reading back must lose nothing that affects the source: a property dropped by parseModel or
    // by the stored drawing would show here as different text.
    EXPECT_EQ(generateCode(*back), src);
  }
}

// Every golden form is one the test above writes: none is left of a kind
// that is gone.
TEST_F(FormCodegen, NoGoldenFormWithoutItsKind) {
  // "clients" is added by hand because it is a form of several parts and not a kind.
  std::vector<std::string> names = golden::kinds();
  names.push_back("clients");
  for (const auto& file : std::filesystem::directory_iterator(KBVARNO_TEST_FORMS)) {
    const std::string stem = file.path().stem().string();
    if (stem.rfind("form_", 0) != 0) continue;
    // Removing the five characters of "form_" leaves the kind: form_grille gives "grille". Other
    // files in the folder were skipped above.
    EXPECT_NE(std::find(names.begin(), names.end(), stem.substr(5)), names.end()) << file.path();
  }
}

// jq, an independent JSON printer, lays out the "&&§ " lines as we do.
TEST_F(FormCodegen, GoldenJsonMatchesJq) {
  if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq absent";
  for (const std::string& name : {std::string("clients"), std::string("grille"), std::string("markdown")}) {
    SCOPED_TRACE(name);
    std::string path = goldenPath(name);
    // sed prints only the lines that carry the drawing's mark and takes the mark off, so jq
    // receives bare JSON and lays it out with an indent of 2.
    std::string cmd = "sed -n 's/^&&\u00a7 //p' '" + path + "' | jq --indent 2 .";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string got;
    char buf[4096];
    // Reads until the pipe is empty before closing it; the exit status checked next is that of jq,
    // the last command in the pipe.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    ASSERT_EQ(pclose(p), 0);
    FormModelP m = parseModel(readFile(path));
    ASSERT_TRUE(m);
    // jq ends its output with a line break, which modelToJson does not write.
    EXPECT_EQ(got, modelToJson(*m) + "\n");
  }
}

TEST_F(FormCodegen, EmptyClientsForm) {
  std::string src = generateCode(*golden::clients());
  // The name "Clients" appears in three spellings: as typed in the title, in capitals in the
  // function FORMCLIENTS_OUVRIR, and in small letters in the global formclients.
  std::string head =
      "&& Formulaire \u00ab Clients \u00bb - g\u00e9n\u00e9r\u00e9 par le concepteur de kbvarno+.\n"
      "&& R\u00e9g\u00e9n\u00e9r\u00e9 \u00e0 chaque modification dans le concepteur : modifiez le dessin l\u00e0-bas, "
      "pas ce fichier.\n"
      "&& FORMCLIENTS_OUVRIR() ouvre la fen\u00eatre et renvoie ses contr\u00f4les, aussi rang\u00e9s dans la\n"
      "&& variable globale formclients (formclients.fenetre, formclients.nom_du_controle\u2026).\n"
      "\n"
      "fonction FORMCLIENTS_OUVRIR()\n"
      "  globale formclients\n"
      "  locale f = {}\n"
      "  f.fenetre = interface.fenetre{titre = \"Formulaire Clients\", largeur = 640, hauteur = 480, "
      "disposition = \"vertical\"}\n"
      "  formclients = f\n"
      "retourner f\n"
      "finfonction\n"
      "\n"
      "&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.\n"
      "&&\u00a7 {\n";
  EXPECT_EQ(src.substr(0, head.size()), head);
  // Seven bytes for six characters, since the section sign takes two in UTF-8.
  EXPECT_EQ(src.substr(src.size() - 7), "&&\u00a7 }\n");
}

TEST_F(FormCodegen, StatementsByKind) {
  // Properties are set in the order given, on top of a new node's defaults.
  auto node = [](const std::string& kind, const std::string& name, StringPairs props) {
    FormNodeP n = newNode(kind, name);
    for (const auto& [k, v] : props) setProp(*n, k, v);
    return n;
  };
  struct Case {
    FormNodeP node;
    std::vector<std::string> want;
    std::string layout = "vertical";
  };
  // Values are compared by meaning: a maximum of "100.0" writes nothing, a minimum of "-1" does.
  // "12,5" is read with a decimal comma and joined to the other bound's default as "12.5;80". A
  // text alone is a plain argument; with a hint it moves into a table and is set again through
  // "valeur", except in a field of several lines. Lists are trimmed and empty items dropped, so "
  // ; " adds nothing, and a column "z" without a title uses its name.
  const std::vector<Case> cases = {
      {node("bouton", "btn1", {}), {"  f.btn1 = f.fenetre:ajouter(interface.bouton(\"Bouton\"))"}},
      {node("bouton", "b", {{"defaut", "true"}}),
       {"  f.b = f.fenetre:ajouter(interface.bouton(\"Bouton\", {defaut = vrai}))"}},
      {node("compteur", "c", {{"max", "100.0"}}), {"  f.c = f.fenetre:ajouter(interface.compteur())", "  f.c.num = 0"}},
      {node("compteur", "c", {{"min", "-1"}}),
       {"  f.c = f.fenetre:ajouter(interface.compteur())", "  f.c.min = -1", "  f.c.num = 0"}},
      {node("etiquette", "l", {}),
       {"  f.l = f.fenetre:ajouter(interface.etiquette(\"Libell\u00e9\"))", "  f.l.x = 0", "  f.l.y = 0"},
       "absolue"},
      {node("saisie", "s", {{"texte", "a\nb\"c"}}), {"  f.s = f.fenetre:ajouter(interface.saisie(\"a\\nb\\\"c\"))"}},
      {node("saisie", "s", {{"texte", "t"}, {"indication", "i"}}),
       {"  f.s = f.fenetre:ajouter(interface.saisie{texte = \"t\", indication = \"i\"})", "  f.s.valeur = \"t\""}},
      {node("saisie", "s", {{"texte", "t"}, {"indication", "i"}, {"multiligne", "oui"}}),
       {"  f.s = f.fenetre:ajouter(interface.saisie{texte = \"t\", indication = \"i\", multiligne = vrai})"}},
      {node("saisie", "s", {{"indication", "i"}}), {"  f.s = f.fenetre:ajouter(interface.saisie{indication = \"i\"})"}},
      {node("conteneur", "k", {{"disposition", "horizontal"}}),
       {"  f.k = f.fenetre:ajouter(interface.conteneur(\"horizontal\"))"}},
      {node("conteneur", "k", {{"disposition", "horizontal"}, {"colonnes", "3"}}),
       {"  f.k = f.fenetre:ajouter(interface.conteneur(\"horizontal\", 3))"}},
      {node("conteneur", "k", {}), {"  f.k = f.fenetre:ajouter(interface.conteneur())"}},
      {node("plage", "p", {{"basse", "12,5"}}),
       {"  f.p = f.fenetre:ajouter(interface.plage())", "  f.p.valeur = \"12.5;80\""}},
      {node("radio", "r", {{"selection", "1.0"}}),
       {"  f.r = f.fenetre:ajouter(interface.radio(\"Un\", \"Deux\", \"Trois\"))"}},
      {node("liste", "l", {{"elements", " ; "}}), {"  f.l = f.fenetre:ajouter(interface.liste())"}},
      {node("liste", "l", {{"elements", "a;b"}}),
       {"  f.l = f.fenetre:ajouter(interface.liste())", "  f.l:ajouter(\"a\", \"b\")"}},
      {node("arbre", "a", {{"noeuds", "R;R/E"}}),
       {"  f.a = f.fenetre:ajouter(interface.arbre())", "  f.a:ajouter(\"R\")", "  f.a:ajouter(\"R/E\")"}},
      {node("grille", "g", {{"colonnes", "x: y ;z"}, {"modifiable", "oui"}}),
       {"  f.g = f.fenetre:ajouter(interface.grille())", "  f.g:ajoutercolonne{nom = \"x\", titre = \"y\"}",
        "  f.g:ajoutercolonne{nom = \"z\", titre = \"z\"}", "  f.g:fixermodifiable(vrai)"}},
      // A negative spacing leaves the layout's own; 0 is written.
      {node("conteneur", "k", {{"marge", "-3"}, {"espacement", "0"}}),
       {"  f.k = f.fenetre:ajouter(interface.conteneur())", "  f.k.espacement = 0"}},
      // A frame's column count is set after it, under the grid layout only.
      {node("cadre", "c", {{"disposition", "grille"}, {"colonnes", "3"}}),
       {"  f.c = f.fenetre:ajouter(interface.cadre(\"Groupe\", \"grille\"))", "  f.c.colonnes = 3"}},
      {node("cadre", "c", {{"disposition", "flux"}, {"colonnes", "3"}}),
       {"  f.c = f.fenetre:ajouter(interface.cadre(\"Groupe\", \"flux\"))"}},
      {node("ascenseur", "a", {{"max", "50"}, {"valeur", "7"}}),
       {"  f.a = f.fenetre:ajouter(interface.ascenseur())", "  f.a.max = 50", "  f.a.num = 7"}},
      {node("Inconnu", "u", {}), {"  f.u = f.fenetre:ajouter(interface.etiquette(\"Libell\u00e9\"))"}},
      {node("bouton", "b", {{"etirer", "non"}, {"visible", "0"}, {"etat", "actif"}}),
       {"  f.b = f.fenetre:ajouter(interface.bouton(\"Bouton\"))", "  f.b.visible = faux", "  f.b.etirer = faux"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node->kind + " " + c.node->name);
    // The complete list is compared, so a default written without need fails just as a missing
    // statement does.
    EXPECT_EQ(statementsOf(c.node, c.layout), c.want);
  }
}

TEST_F(FormCodegen, PagesOfTabsGetNoPosition) {
  FormNodeP tabs = newNode("onglets", "o");
  FormNodeP page = newNode("page", "p");
  appendChild(tabs, page);
  // Under the absolute layout the tabs get x and y, but the page below them does not: it is made
  // by ajouterpage on f.o, with its title and layout as arguments.
  EXPECT_EQ(statementsOf(tabs, "absolue"),
            (std::vector<std::string>{"  f.o = f.fenetre:ajouter(interface.onglets())", "  f.o.x = 0", "  f.o.y = 0",
                                      "  f.p = f.o:ajouterpage(\"Page\", \"vertical\")"}));
}

TEST_F(FormCodegen, EventSectionWrittenAsStored) {
  FormModelP m = newModel("F");
  FormNodeP b = newNode("bouton", "b");
  // The same event twice on one control: both rows are kept and written in their stored order,
  // without merging.
  b->events = {{"surclic", "un"}, {"surclic", "deux"}};
  appendChild(m->root, b);
  m->root->events = {{"surouverture", "ouvrir"}};
  std::vector<std::string> lines = body(generateCode(*m));
  // Takes five lines and leaves out the last of the body, "retourner f". The window's event comes
  // before those of its children.
  std::vector<std::string> tail(lines.end() - 6, lines.end() - 1);
  EXPECT_EQ(tail, (std::vector<std::string>{"  && \u00e9v\u00e9nements (proc\u00e9dures du code : projet)",
                                            "  f.fenetre.surouverture = @ouvrir", "  f.b.surclic = @un",
                                            "  f.b.surclic = @deux", "  formf = f"}));
  // Each control character becomes one blank, so the line break gives one and the \r with \x7f
  // two. A line break left in would end the comment, and the rest would be read as source.
  m->code = "mon\ncode\r\x7f!";
  lines = body(generateCode(*m));
  // Sixth from the end: the heading, three events, the assignment and "retourner f".
  EXPECT_EQ(lines[lines.size() - 6], "  && \u00e9v\u00e9nements (proc\u00e9dures du code : mon code  !)");
}

TEST_F(FormCodegen, BadNamesAreRefusedNamingTheNode) {
  FormModelP m = newModel("F");
  FormNodeP b = newNode("bouton", "b\nsysteme.executer(\"x\")");
  appendChild(m->root, b);
  // Caught by hand because the message is checked as well: it must hold the node's uid, as the
  // name itself cannot be relied on to find the control.
  try {
    generateCode(*m);
    FAIL() << "generated";
  } catch (const FormCodeError& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(b->uid)), std::string::npos) << e.what();
  }
  b->name = "";  // the reading default: kept, never written
  EXPECT_THROW(generateCode(*m), FormCodeError);
  b->name = "b";
  // Each step mends the previous name before spoiling the next, so exactly one is bad at a time.
  // Handler names count too, since they are written after "@" as they stand.
  b->events = {{"surclic", "h\nx"}};
  EXPECT_THROW(generateCode(*m), FormCodeError);
  b->events = {{"surclic", "h"}};
  m->root->name = "F G";
  EXPECT_THROW(generateCode(*m), FormCodeError);
  m->root->name = "F";
  // With every name mended the same model generates, which shows that the refusals above came from
  // the names alone.
  EXPECT_NO_THROW(generateCode(*m));
}

// Whatever the model's values hold, the source parses and calls only what
// the designer writes.
TEST_F(FormCodegen, InjectionTable) {
  // The template places its markers bare, in double quotes, in long brackets and in single quotes,
  // and one property name is the beginning of the other.
  PaletteEntry user;
  user.kind = "fiche";
  user.base = "etiquette";
  user.ctor = "interface.etiquette($val + $valeur + \"$val\" + [[$valeur]] + '$val')";
  user.props = {prop("val", pkText), prop("valeur", pkText, "d\u00e9faut")};
  setUserEntries({user});

  // The values hold line breaks of each sort, ends of the three string forms, the template's own
  // markers, a second drawing mark, lines that close and open a function, and control characters.
  const std::vector<std::string> payloads = {
      "a\nsysteme.executer(\"x\")",           "a\rsysteme.executer(\"x\")",
      "a\r\nsysteme.executer(\"x\")",         "\"+systeme.executer(\"x\")+\"",
      "\\\"+systeme.executer(\"x\")+\\\"",    "$valeur",
      "$val\"+systeme.executer(chr(120))+\"", "]]+systeme.executer(chr(120))+[[",
      "\n&&\u00a7 {\"kind\": \"fenetre\"}",   "x\n}\nsysteme.executer(\"y\")\nfonction z()",
      "' + systeme.executer('x') + '",        "\t\v\f\x01\x7f",
  };
  for (const std::string& v : payloads) {
    SCOPED_TRACE(v);
    FormModelP m = newModel("F");
    // The code's name goes into the comment above the events, a place where quoting does not help.
    m->code = v;
    setProp(*m->root, "titre", v);
    setProp(*m->root, "theme", v);
    for (const std::string& kind : golden::kinds()) {
      FormNodeP n = newNode(kind, uniqueName(*m, kind));
      // Every property gets the value, numbers, colors and choices included, so a field that
      // expects a number is tried with text as well.
      for (const PropDef& p : allProps(kind)) setProp(*n, p.name, v);
      appendChild(m->root, n);
    }
    FormNodeP f = newNode("fiche", "fic1");
    setProp(*f, "val", v);
    setProp(*f, "valeur", v);
    appendChild(m->root, f);
    std::string src = generateCode(*m);
    EXPECT_EQ(formcheck::problem(src), "");
    FormModelP back = parseModel(src);
    ASSERT_TRUE(back);
    // Correct source is not enough: the stored drawing must give back each value unchanged, even
    // where the statement had to leave it out or alter it.
    EXPECT_EQ(modelToJson(*back), modelToJson(*m));
  }
}

// Every built-in kind's constructor with the designer's defaults: what a
// control dropped from the palette and left as it is writes.
TEST_F(FormCodegen, EveryBuiltInConstructorWithItsDefaults) {
  // Some kinds write their defaults as arguments, others write none because the control starts
  // with them. The label "n" is the node's name, used where a kind has no constructor; an unknown
  // kind gets the label's default text instead.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"conteneur", "interface.conteneur()"},
      {"cadre", "interface.cadre(\"Groupe\")"},
      {"panneau", "interface.panneau{disposition = \"vertical\", defilement = \"toujours\", colonnes = 2}"},
      {"separateur", "interface.separateur{vertical = vrai, position = 0.5}"},
      {"onglets", "interface.onglets()"},
      // A page is made by its tabs (ajouterpage): no constructor of its own.
      {"page", "interface.etiquette(\"n\")"},
      {"etiquette", "interface.etiquette(\"Libell\u00e9\")"},
      {"bouton", "interface.bouton(\"Bouton\")"},
      {"saisie", "interface.saisie()"},
      {"cases", "interface.cases(\"Option\")"},
      {"radio", "interface.radio(\"Un\", \"Deux\", \"Trois\")"},
      {"combo", "interface.combo(\"Premier\", \"Deuxi\u00e8me\", \"Troisi\u00e8me\")"},
      {"liste", "interface.liste()"},
      {"compteur", "interface.compteur()"},
      {"curseur", "interface.curseur()"},
      {"plage", "interface.plage()"},
      {"jauge", "interface.jauge()"},
      {"notation", "interface.notation()"},
      {"ascenseur", "interface.ascenseur()"},
      {"image", "interface.image()"},
      {"codebarre", "interface.codebarre(\"KBVARNO\")"},
      {"calendrier", "interface.calendrier()"},
      {"graphe", "interface.graphe(\"colonnes\", \"Graphe\")"},
      {"arbre", "interface.arbre()"},
      {"tableau", "interface.tableau()"},
      {"grille", "interface.grille()"},
      {"kanban", "interface.kanban()"},
      {"mosaique", "interface.mosaique()"},
      {"gantt", "interface.gantt()"},
      {"markdown", "interface.markdown(\"# Titre\\nTexte en **Markdown**.\")"},
      {"barremenu", "interface.barremenu()"},
      // Not built-ins: the window has no constructor here, an unknown kind
      // is drawn as a label.
      {"fenetre", "interface.etiquette(\"n\")"},
      {"inconnu", "interface.etiquette(\"Libell\u00e9\")"},
  };
  for (const auto& [kind, expected] : rows) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ctorExpr(*newNode(kind, "n")), expected);
  }
  // A kind the table does not name yet calls its own constructor.
  for (const ui::ControlKind& k : ui::controlKinds()) {
    const std::string kind(k.name);
    // Kinds listed above were checked in full; this loop covers the rest by the name of their
    // constructor.
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == kind; })) continue;
    SCOPED_TRACE(kind);
    const std::string call = ctorExpr(*newNode(kind, "n")), head = "interface." + std::string(k.constructor);
    if (k.constructor.empty()) {
      EXPECT_EQ(call, "interface.etiquette(\"n\")");
      continue;
    }
    // The length is checked first because the character just behind the name is read below.
    ASSERT_GT(call.size(), head.size());
    EXPECT_EQ(call.substr(0, head.size()), head);
    // The next character must open the arguments. Without this, a longer name that merely begins
    // with the expected one would pass.
    EXPECT_TRUE(call[head.size()] == '(' || call[head.size()] == '{') << call;
  }
}

TEST_F(FormCodegen, PlaceholdersInOnePass) {
  PaletteEntry user;
  user.kind = "fiche";
  user.base = "bouton";
  // Covers a marker that begins another, one followed by a letter, one inside quotes, one for a
  // property of the base, a lone dollar sign and an unknown name.
  user.ctor = "maFiche($val, $valeur, $valx, \"$val\", $libelle, $ $inconnu)";
  user.props = {prop("val", pkInt, "1"), prop("valeur", pkText, "v")};
  setUserEntries({user});
  FormNodeP n = newNode("fiche", "f1");
  // The value looks like a marker itself. It must come out as the text "$val" and not as 1, so
  // inserted values are not searched again.
  setProp(*n, "valeur", "$val");
  // The longest known name wins, so $valeur is not read as $val plus "eur", while $valx gives 1
  // and keeps its x. Markers in quotes and unknown ones stay as written, and $libelle takes the
  // base's default "Bouton".
  EXPECT_EQ(ctorExpr(*n), "maFiche(1, \"$val\", 1x, \"$val\", \"Bouton\", $ $inconnu)");
  // A user kind with a ctor gets the common statements but no kind ones.
  setProp(*n, "defaut", "true");
  setProp(*n, "infobulle", "i");
  // "defaut" belongs to the base button and writes nothing, as the template replaces that kind's
  // own statements; "infobulle" is common to all kinds and is still set.
  EXPECT_EQ(statementsOf(n), (std::vector<std::string>{"  f.f1 = f.fenetre:ajouter(maFiche(1, \"$val\", 1x, \"$val\", "
                                                       "\"Bouton\", $ $inconnu))",
                                                       "  f.f1.infobulle = \"i\""}));
}

}  // namespace
}  // namespace varno
