// The built-in catalogue and its lookups. The list is filled lazily (the
// first lookup, or the palette file's loader), always under the GUI lock.

#include "studio/form_catalogue.h"

#include "gui/core/registry.h"
#include "gui_package/vocabulary.h"
#include "studio/form_model.h"
#include "studio/form_names.h"

namespace varno {

namespace {

// The one shared, mutable list. Callers hold the GUI lock, and a pointer into it dies when
// initPalette or setUserEntries assigns a new list.
std::vector<PaletteEntry>& catalogue() {
  static std::vector<PaletteEntry> list;
  return list;
}

// The window is kept outside the catalogue, so paletteEntries does not list it and firstOf answers
// for it by name. Its events are its own short set, without the common ones that entry() adds.
const PaletteEntry& windowEntryRef() {
  static const PaletteEntry e = [] {
    PaletteEntry w;
    w.kind = "fenetre";
    w.base = "fenetre";
    w.container = true;
    w.letter = "\u25A2";
    w.events = {"surouverture", "surfermeture", "surredimension", "surtouchebas"};
    w.props = {prop("titre", pkText, "Formulaire"),
               prop("largeur", pkInt, "640"),
               prop("hauteur", pkInt, "480"),
               prop("disposition", pkChoice, "vertical", layoutNames()),
               prop("theme", pkChoice, "natif", {"natif", "windows", "macos", "linux"}),
               prop("sombre", pkBool, "false")};
    return w;
  }();
  return e;
}

// The control vocabulary's designer sheet: what a program can write on every
// control, with the designer's defaults.
const std::vector<PropDef>& commonPropsRef() {
  // Built once and never changed, so the pointers KindView::def returns into it outlive any reload
  // of the catalogue.
  static const std::vector<PropDef> props = ui::designSheetDefs();
  return props;
}

// What an unknown kind resolves to: no properties of its own, drawn as a
// label. Its `kind` is left empty in views; findEntry fills it in copies.
const PaletteEntry& fallbackRef() {
  static const PaletteEntry e = [] {
    PaletteEntry f;
    f.base = "etiquette";
    f.letter = "?";
    return f;
  }();
  return e;
}

// Builds a fresh list on each call, which lets setUserEntries start again from the built-ins
// alone. The order here is the order paletteEntries returns.
std::vector<PaletteEntry> builtIns() {
  const std::string D = "Dispositions", C = "Contr\u00f4les", N = "Donn\u00e9es";
  // Appends b after a without looking for duplicate names; a is taken by value, so the shared
  // layout and range lists stay intact.
  auto with = [](std::vector<PropDef> a, const std::vector<PropDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<PropDef> layout = containerProps("vertical");
  const std::vector<PropDef> range = {prop("min", pkNum, "0"), prop("max", pkNum, "100")};
  const std::string chg = "surchangement", sel = "surselection";
  std::vector<PaletteEntry> v;
  // One slot for each entry pushed below; a wrong count would only cost a reallocation.
  v.reserve(31);
  v.push_back(entry("conteneur", D, "\u25AD", true, layout, {}));
  v.push_back(entry("cadre", D, "\u25A2", true, with({prop("titre", pkText, "Groupe")}, layout), {}));
  v.push_back(entry("panneau", D, "\u21D5", true,
                    with(layout, {prop("defilement", pkChoice, "toujours", {"toujours", "automatique", "masque"})}),
                    {}));
  // A container without the layout properties: nodeLayout in the canvas recognises it by its base,
  // not by a "disposition".
  v.push_back(entry("separateur", D, "\u2016", true, {prop("vertical", pkBool, "true"), prop("position", pkNum, "0.5")},
                    {chg}));
  v.push_back(entry("onglets", D, "\u2293", true, {}, {chg}));
  v.push_back(entry("page", D, "\u2294", true, with({prop("titre", pkText, "Page")}, layout), {}));
  v.push_back(entry(
      "etiquette", C, "A", false,
      {prop("libelle", pkText, "Libell\u00e9"), prop("alignement", pkChoice, "gauche", {"gauche", "centre", "droite"})},
      {}));
  v.push_back(entry(
      "bouton", C, "B", false,
      {prop("libelle", pkText, "Bouton"), prop("defaut", pkBool, "false"), prop("annuler", pkBool, "false")}, {}));
  v.push_back(entry("saisie", C, "E", false,
                    {prop("texte", pkText), prop("indication", pkText), prop("multiligne", pkBool, "false")},
                    {chg, "sursaisie"}));
  v.push_back(entry("cases", C, "\u2713", false, {prop("options", pkList, "Option")}, {chg}));
  v.push_back(entry("radio", C, "\u25C9", false,
                    {prop("options", pkList, "Un;Deux;Trois"), prop("selection", pkInt, "1")}, {chg}));
  v.push_back(entry("combo", C, "\u25BE", false,
                    {prop("elements", pkList, "Premier;Deuxi\u00e8me;Troisi\u00e8me"), prop("selection", pkInt, "1")},
                    {sel}));
  v.push_back(entry("liste", C, "\u2630", false,
                    {prop("elements", pkList, "\u00c9l\u00e9ment 1;\u00c9l\u00e9ment 2;\u00c9l\u00e9ment 3"),
                     prop("multi", pkBool, "false")},
                    {sel}));
  v.push_back(entry("compteur", C, "S", false, with({prop("valeur", pkNum, "0")}, range), {chg}));
  v.push_back(entry("curseur", C, "-", false, with({prop("valeur", pkNum, "50")}, range), {chg}));
  v.push_back(
      entry("plage", C, "\u2194", false, with({prop("basse", pkNum, "20"), prop("haute", pkNum, "80")}, range), {chg}));
  v.push_back(entry("jauge", C, "\u25B0", false, with({prop("valeur", pkNum, "40")}, range), {}));
  v.push_back(entry("notation", C, "\u2605", false, {prop("valeur", pkNum, "3")}, {chg}));
  v.push_back(entry("ascenseur", C, "\u2195", false, with({prop("valeur", pkNum, "0")}, range), {chg}));
  v.push_back(entry("image", C, "\u25A3", false, {prop("chemin", pkText)}, {}));
  v.push_back(entry("codebarre", C, "\u2551", false, {prop("texte", pkText, "KBVARNO")}, {}));
  v.push_back(entry("calendrier", N, "\u25A6", false, {prop("date", pkText)}, {chg}));
  v.push_back(entry("graphe", N, "\u25AE", false,
                    {prop("genre", pkChoice, "colonnes", {"colonnes", "lignes", "aires", "secteurs"}),
                     prop("titre", pkText, "Graphe")},
                    {}));
  v.push_back(entry("arbre", N, "\u2325", false, {prop("noeuds", pkList, "Racine;Racine/Enfant")},
                    {sel, "surdeploiement", "surrepli"}));
  v.push_back(entry("tableau", N, "\u25A4", false, {prop("colonnes", pkList, "Nom;Valeur")}, {sel}));
  v.push_back(entry("grille", N, "\u25A6", false,
                    {prop("colonnes", pkList, "nom:Nom;valeur:Valeur"), prop("multi", pkBool, "false"),
                     prop("modifiable", pkBool, "false")},
                    {sel, chg, "survalidation"}));
  v.push_back(entry("kanban", N, "\u25A5", false, {prop("listes", pkList, "\u00c0 faire;En cours;Fait")}, {sel}));
  v.push_back(entry("mosaique", N, "\u259A", false, {}, {}));
  v.push_back(entry("gantt", N, "\u25AC", false, {}, {}));
  v.push_back(entry("markdown", N, "M", false, {prop("texte", pkText, "# Titre\nTexte en **Markdown**.")}, {sel}));
  v.push_back(entry("barremenu", N, "\u2261", false,
                    {prop("menus", pkList, "Fichier/Ouvrir;Fichier/Quitter;Aide/\u00c0 propos")}, {sel}));
  return v;
}

// The caller holds the GUI lock. Since builtIns() is never empty, the fill happens at most once,
// and a list installed earlier by setUserEntries is left alone.
void ensureFilled() {
  if (catalogue().empty()) catalogue() = builtIns();
}

// The first match wins. As built-ins precede user entries, a user entry that reuses a built-in
// kind is listed in the palette but never found here. "fenetre" is answered before the scan,
// whatever the list holds.
const PaletteEntry* firstOf(const std::vector<PaletteEntry>& list, const std::string& kind) {
  if (kind == "fenetre") return &windowEntryRef();
  for (const PaletteEntry& e : list)
    if (e.kind == kind) return &e;
  return nullptr;
}

// The result points into props, so it lives only as long as that vector is unchanged; null when no
// name matches.
const PropDef* findIn(const std::vector<PropDef>& props, std::string_view key) {
  for (const PropDef& p : props)
    if (p.name == key) return &p;
  return nullptr;
}

}  // namespace

const std::vector<std::string>& commonEvents() {
  static const std::vector<std::string> ev = {"surclic",   "surdoubleclic", "surclicdroit", "surentree",
                                              "sursortie", "surfocus",      "surfinfocus",  "surtouchebas"};
  return ev;
}

const std::vector<std::string>& layoutNames() {
  static const std::vector<std::string> names = {"vertical", "horizontal", "grille", "flux",
                                                 "bordure",  "pile",       "absolue"};
  return names;
}

// Makes an entry that is its own base, which resolveKindIn reads as having no separate base to
// look up. Events are the common ones followed by the extras, with no check for duplicates.
PaletteEntry entry(std::string kind, std::string category, std::string letter, bool container,
                   std::vector<PropDef> props, std::vector<std::string> extraEvents) {
  PaletteEntry e;
  // Copied before kind is moved from on the next line; in the other order base could end up empty.
  e.base = kind;
  e.kind = std::move(kind);
  e.category = std::move(category);
  e.letter = std::move(letter);
  e.container = container;
  e.props = std::move(props);
  e.events = commonEvents();
  e.events.insert(e.events.end(), extraEvents.begin(), extraEvents.end());
  return e;
}

PaletteEntry windowEntry() { return windowEntryRef(); }

std::vector<PropDef> containerProps(const std::string& defaultLayout) {
  return {prop("disposition", pkChoice, defaultLayout, layoutNames()), prop("marge", pkNum, "-1"),
          prop("espacement", pkNum, "-1"), prop("colonnes", pkInt, "2")};
}

std::vector<PropDef> commonProps() { return commonPropsRef(); }

// Decides whether a property's text is worth writing, by the rule on its sheet. Under Changed,
// text equal to the sheet's default is left out, and so is empty text. Under Positive, "12" is
// written, while "0" and text that is no number are not. Only Placed looks at absolute.
bool sheetWrites(const ui::ControlProperty& p, std::string_view text, bool absolute) {
  using R = ui::DesignRule;
  switch (p.design.rule) {
    case R::Filled: return !text.empty();
    case R::Cleared: return !isTrue(text);
    case R::Changed: return !text.empty() && text != p.design.value;
    case R::Positive: return pnum(text, 0) > 0;
    case R::Placed: return absolute;
  }
  // Reached only by a rule value outside the cases above; such a property is not written.
  return false;
}

// Drops any user entries too, since the whole list is replaced.
void initPalette() {
  kbgui::GuiLock hold;
  catalogue() = builtIns();
}

// Replaces the earlier user entries rather than adding to them: a call with two entries and then
// one with three leaves 31 + 3 = 34.
void setUserEntries(std::vector<PaletteEntry> user) {
  std::vector<PaletteEntry> list = builtIns();
  list.insert(list.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  // Taken only after the list is built, so the lock covers just the swap.
  kbgui::GuiLock hold;
  catalogue() = std::move(list);
}

// Returns a copy, which the caller may keep and read without the lock.
std::vector<PaletteEntry> paletteEntries() {
  kbgui::GuiLock hold;
  ensureFilled();
  return catalogue();
}

// Looks in the base's properties, then the entry's own, then the common ones. A name defined by
// both base and entry therefore gets the base's definition, as in allProps. The window has only
// its own properties.
const PropDef* KindView::def(std::string_view key) const {
  if (window) return findIn(entry->props, key);
  if (baseEntry)
    if (const PropDef* p = findIn(baseEntry->props, key)) return p;
  if (const PropDef* p = findIn(entry->props, key)) return p;
  return findIn(commonPropsRef(), key);
}

// A built-in is its own base, so baseEntry stays null. A user kind based on "bouton" gets its own
// entry plus the button's. An unknown kind gets the fallback, whose base "etiquette" differs from
// the kind, so it also gains the label's properties. Only one level is followed: the base of a
// base is not looked up.
KindView resolveKindIn(const std::vector<PaletteEntry>& list, const std::string& kind) {
  KindView v;
  v.window = kind == "fenetre";
  const PaletteEntry* e = firstOf(list, kind);
  v.entry = e ? e : &fallbackRef();
  if (!v.window && v.entry->base != kind) {
    const PaletteEntry* b = firstOf(list, v.entry->base);
    v.baseEntry = b ? b : &fallbackRef();
  }
  return v;
}

// Takes no lock itself: the view points into the catalogue, so the caller must hold the GUI lock
// for as long as it uses the view.
KindView resolveKind(const std::string& kind) {
  ensureFilled();
  return resolveKindIn(catalogue(), kind);
}

PaletteEntry findEntry(const std::string& kind) {
  kbgui::GuiLock hold;
  ensureFilled();
  const PaletteEntry* e = firstOf(catalogue(), kind);
  if (e) return *e;
  // The copy is renamed, not the shared fallback, so the caller sees the kind it asked for while
  // base stays "etiquette".
  PaletteEntry f = fallbackRef();
  f.kind = kind;
  return f;
}

// Lists properties in the order KindView::def searches them: base, own, common.
std::vector<PropDef> allProps(const std::string& kind) {
  kbgui::GuiLock hold;
  KindView v = resolveKind(kind);
  if (v.window) return v.entry->props;
  std::vector<PropDef> out;
  if (v.baseEntry) out = v.baseEntry->props;
  // An own property whose name the base already has is skipped, keeping the base's definition. The
  // common ones are appended below without this check.
  for (const PropDef& p : v.entry->props)
    if (!findIn(out, p.name)) out.push_back(p);
  const auto& common = commonPropsRef();
  out.insert(out.end(), common.begin(), common.end());
  return out;
}

// A kind takes children if either its own entry or its base says so. An unknown kind does not, as
// neither the fallback nor the label is a container.
bool isContainerKind(const std::string& kind) {
  kbgui::GuiLock hold;
  KindView v = resolveKind(kind);
  if (v.entry->container) return true;
  return v.baseEntry && v.baseEntry->container;
}

// An unknown kind gives "etiquette", and the window gives "fenetre".
std::string baseOf(const std::string& kind) {
  kbgui::GuiLock hold;
  return resolveKind(kind).entry->base;
}

}  // namespace varno
