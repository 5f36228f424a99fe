// Field access of control objects: methods first, then properties; the
// property rows; the handler slots ("sur..."); equality.
//
// Every property is one row of kProps: its name, how it is read, how it is
// written, the kinds it is for and its description. A name may have two
// rows when the kinds split it (`texte`); the first row whose kinds take
// the object is the one used. A missing getter reads nil; a missing setter
// refuses the write as an unknown property.

#include "gui/app/api.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/compat.h"
#include "gui_package/ui.h"
#include "lang/number_text.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace props {

// Kinds whose `texte` is their caption rather than their value.
bool textIsCaption(const std::string& kind) {
  return kind == "etiquette" || kind == "bouton" || kind == "fenetre" || kind == "page" || kind == "cadre";
}

double numOf(const std::string& name, const Value& v) {
  bool ok = false;
  double d = (v.kind == vkStr || v.kind == vkInt || v.kind == vkNum || v.kind == vkBool) ? toFloat(v, ok) : 0;
  if (!ok) rtError(name + " : nombre attendu");
  return d;
}

// Nil writes as the empty text.
std::string textOf(Interp& ctx, const Value& v) { return v.isNil() ? std::string() : tostr(ctx, v); }

kbgui::Color colorOf(const Value& v) {
  if (v.kind != vkStr) rtError("couleur attendue sous la forme \"#RRGGBB\"");
  return kbgui::hex(std::string(v.str()));
}

// The state byte a name written to `etat` stands for; any other text is
// active.
std::uint8_t stateOf(const std::string& s) {
  std::string n = asciiLower(s);
  if (n == "grise" || n == "inactif" || n == "grayed" || n == "disabled") return api::stateGrayed;
  if (n == "lecture" || n == "lectureseule" || n == "readonly") return api::stateReadOnly;
  return api::stateActive;
}

const char* stateName(std::uint8_t state) {
  return state == api::stateGrayed ? "grise" : state == api::stateReadOnly ? "lecture" : "actif";
}

kbgui::DockSide dockOf(const std::string& s) {
  using D = kbgui::DockSide;
  std::string n = asciiLower(s);
  if (n == "haut" || n == "top") return D::DockTop;
  if (n == "bas" || n == "bottom") return D::DockBottom;
  if (n == "droite" || n == "right") return D::DockRight;
  if (n == "gauche" || n == "left") return D::DockLeft;
  return D::DockFill;
}

bool startsWithSur(const std::string& n) { return n.size() >= 3 && n.compare(0, 3, "sur") == 0; }

// --- Getters --------------------------------------------------------------------

Value getValue(const Ctl&, const kbgui::Target& id) { return strV(api::value(id)); }
Value getCaption(const Ctl&, const kbgui::Target& id) { return strV(api::caption(id)); }
Value getNum(const Ctl&, const kbgui::Target& id) { return numV(api::valueNum(id)); }
Value getChecked(const Ctl&, const kbgui::Target& id) { return boolV(api::value(id) == "1"); }
Value getState(const Ctl&, const kbgui::Target& id) { return strV(stateName(api::state(id))); }
Value getActive(const Ctl&, const kbgui::Target& id) { return boolV(api::state(id) == api::stateActive); }
Value getVisible(const Ctl&, const kbgui::Target& id) { return boolV(api::visible(id)); }
Value getTooltip(const Ctl&, const kbgui::Target& id) { return strV(api::tooltip(id)); }
Value getName(const Ctl&, const kbgui::Target& id) { return strV(api::name(id)); }
Value getX(const Ctl&, const kbgui::Target& id) { return numV(api::x(id)); }
Value getY(const Ctl&, const kbgui::Target& id) { return numV(api::y(id)); }
Value getWidth(const Ctl&, const kbgui::Target& id) { return numV(api::width(id)); }
Value getHeight(const Ctl&, const kbgui::Target& id) { return numV(api::height(id)); }
Value getMin(const Ctl&, const kbgui::Target& id) { return numV(api::minBound(id)); }
Value getMax(const Ctl&, const kbgui::Target& id) { return numV(api::maxBound(id)); }
Value getType(const Ctl&, const kbgui::Target& id) { return strV(api::controlType(id)); }
Value getKind(const Ctl& c, const kbgui::Target&) { return strV(c.kind); }
Value getKeepOpen(const Ctl&, const kbgui::Target& id) { return boolV(api::keepOpen(id)); }

// --- Setters --------------------------------------------------------------------

// An image told to show a file it cannot show says so at once.
void setValue(Interp& ctx, Ctl& c, const std::string& n, const Value& v) {
  const std::string text = textOf(ctx, v);
  if (c.kind == "image") checkImageFile(text, n);
  api::setValue(targetOf(c), text);
}
void setCaption(Interp& ctx, Ctl& c, const std::string&, const Value& v) {
  api::setCaption(targetOf(c), textOf(ctx, v));
}
void setNum(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setValueNum(targetOf(c), numOf(n, v)); }
void setChecked(Interp&, Ctl& c, const std::string&, const Value& v) {
  api::setValue(targetOf(c), truthy(v) ? "1" : "0");
}
void setState(Interp& ctx, Ctl& c, const std::string&, const Value& v) {
  api::setState(targetOf(c), stateOf(textOf(ctx, v)));
}
void setActive(Interp&, Ctl& c, const std::string&, const Value& v) {
  api::setState(targetOf(c), truthy(v) ? api::stateActive : api::stateGrayed);
}
void setVisible(Interp&, Ctl& c, const std::string&, const Value& v) { api::setVisible(targetOf(c), truthy(v)); }
void setTooltip(Interp& ctx, Ctl& c, const std::string&, const Value& v) {
  api::setTooltip(targetOf(c), textOf(ctx, v));
}
void setName(Interp& ctx, Ctl& c, const std::string&, const Value& v) { api::setName(targetOf(c), textOf(ctx, v)); }
void setX(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setX(targetOf(c), numOf(n, v)); }
void setY(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setY(targetOf(c), numOf(n, v)); }
void setWidth(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setWidth(targetOf(c), numOf(n, v)); }
void setHeight(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setHeight(targetOf(c), numOf(n, v)); }
void setMin(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setMinBound(targetOf(c), numOf(n, v)); }
void setMax(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setMaxBound(targetOf(c), numOf(n, v)); }
void setColor(Interp&, Ctl& c, const std::string&, const Value& v) { api::setColor(targetOf(c), colorOf(v)); }
void setBackground(Interp&, Ctl& c, const std::string&, const Value& v) {
  api::setBackgroundColor(targetOf(c), colorOf(v));
}
void setBorder(Interp&, Ctl& c, const std::string&, const Value& v) { api::setBorderColor(targetOf(c), colorOf(v)); }
void setAccent(Interp&, Ctl& c, const std::string&, const Value& v) { api::setAccentColor(targetOf(c), colorOf(v)); }
void setRadius(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setRadius(targetOf(c), numOf(n, v)); }
// Any kind takes a theme; only a window uses it.
void setTheme(Interp& ctx, Ctl& c, const std::string&, const Value& v) {
  std::string s = textOf(ctx, v);
  if (c.kind == "fenetre") api::setTheme(targetOf(c), themeOf(s, false));
}

void setKeepOpen(Interp&, Ctl& c, const std::string&, const Value& v) {
  if (c.kind == "fenetre") api::setKeepOpen(targetOf(c), truthy(v));
}

// The layout requests go to the control itself: a program sets them
// before it places the control as well as after.
void setDock(Interp& ctx, Ctl& c, const std::string&, const Value& v) {
  api::setDock(c.control, dockOf(tostr(ctx, v)));
}
void setGrow(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setGrow(c.control, numOf(n, v)); }
void setFixedWidth(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setWidth(targetOf(c), numOf(n, v)); }
void setFixedHeight(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setHeight(targetOf(c), numOf(n, v)); }
void setStretch(Interp&, Ctl& c, const std::string&, const Value& v) { api::setStretch(c.control, truthy(v)); }
void setMargin(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setMargin(c.control, numOf(n, v)); }
void setSpacing(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setSpacing(c.control, numOf(n, v)); }
void setColumns(Interp&, Ctl& c, const std::string& n, const Value& v) { api::setColumns(c.control, int(numOf(n, v))); }

using K = PropKinds;

// The properties, in the order of their documentation.
constexpr PropRow kProps[] = {
    {"valeur", getValue, setValue, K::Every, "La valeur du contrôle, en texte."},
    {"texte", getCaption, setCaption, K::Captioned, "Le libellé (étiquette, bouton, fenêtre, page, cadre)."},
    {"texte", getValue, setValue, K::Valued, "La valeur des autres contrôles, en texte (comme valeur)."},
    {"titre", getCaption, setCaption, K::Every, "Le titre d'une fenêtre, le libellé d'un autre contrôle."},
    {"libelle", getCaption, setCaption, K::Every, "Comme titre."},
    {"num", getNum, setNum, K::Every, "La valeur du contrôle, en nombre."},
    {"coche", getChecked, setChecked, K::Every, "Coché ou non (la valeur \"1\" ou \"0\")."},
    {"etat", getState, setState, K::Every, "\"actif\", \"grise\" (inactif) ou \"lecture\" (lecture seule)."},
    {"actif", getActive, setActive, K::Every, "Vrai quand le contrôle est actif ; faux le grise."},
    {"visible", getVisible, setVisible, K::Every, "Vrai quand le contrôle est affiché."},
    {"infobulle", getTooltip, setTooltip, K::Every, "La bulle d'aide ; \"\" la retire."},
    {"nom", getName, setName, K::Every, "Le nom du contrôle."},
    {"x", getX, setX, K::Every, "La position horizontale (demandée en disposition absolue)."},
    {"y", getY, setY, K::Every, "La position verticale (demandée en disposition absolue)."},
    {"largeur", getWidth, setWidth, K::Every, "La largeur affichée ; écrite, la largeur demandée."},
    {"hauteur", getHeight, setHeight, K::Every, "La hauteur affichée ; écrite, la hauteur demandée."},
    {"min", getMin, setMin, K::Every, "La borne basse d'un contrôle à plage (0 pour les autres)."},
    {"max", getMax, setMax, K::Every, "La borne haute d'un contrôle à plage (0 pour les autres)."},
    {"genre", getType, nullptr, K::Every, "Le type du contrôle dans la boîte à outils (lecture seule)."},
    {"famille", getKind, nullptr, K::Every, "Le nom du constructeur qui l'a fait (lecture seule)."},
    {"couleur", nullptr, setColor, K::Every, "La couleur du texte, \"#RRGGBB\" (écriture seule)."},
    {"couleurtexte", nullptr, setColor, K::Every, "Comme couleur."},
    {"fond", nullptr, setBackground, K::Every, "La couleur du fond, \"#RRGGBB\" (écriture seule)."},
    {"bordure", nullptr, setBorder, K::Every, "La couleur de la bordure, \"#RRGGBB\" (écriture seule)."},
    {"accent", nullptr, setAccent, K::Every, "La couleur d'accent, \"#RRGGBB\" (écriture seule)."},
    {"rayon", nullptr, setRadius, K::Every, "Le rayon des coins (écriture seule)."},
    {"theme", nullptr, setTheme, K::Windows, "Le thème de la fenêtre, par son nom (écriture seule)."},
    {"garderouverte", getKeepOpen, setKeepOpen, K::Windows,
     "Vrai : fermer la fenêtre appelle surfermeture sans la fermer ; le programme la ferme par fen:fermer()."},
    {"ancrage", nullptr, setDock, K::Controls, "Le bord d'ancrage : haut, bas, gauche, droite, sinon le reste."},
    {"poids", nullptr, setGrow, K::Controls, "La part de l'espace restant prise dans une rangée ou une colonne."},
    {"largeurfixe", nullptr, setFixedWidth, K::Controls, "La largeur demandée, avant comme après le placement."},
    {"hauteurfixe", nullptr, setFixedHeight, K::Controls, "La hauteur demandée, avant comme après le placement."},
    {"etirer", nullptr, setStretch, K::Controls, "Vrai : occupe toute la largeur (ou hauteur) de sa case."},
    {"marge", nullptr, setMargin, K::Containers, "La marge intérieure d'un conteneur ; négative, celle du thème."},
    {"espacement", nullptr, setSpacing, K::Containers, "L'espace entre les enfants ; négatif, celui du thème."},
    {"colonnes", nullptr, setColumns, K::Containers, "Le nombre de colonnes d'une disposition en grille."},
};

// Whether the row is the one for this object: only `texte` is split by kind.
bool rowTakes(const PropRow& row, const Ctl& c) {
  if (row.kinds == K::Captioned) return textIsCaption(c.kind);
  if (row.kinds == K::Valued) return !textIsCaption(c.kind);
  return true;
}

const PropRow* rowOf(const Ctl& c, const std::string& name) {
  for (const PropRow& row : kProps)
    if (row.name == name && rowTakes(row, c)) return &row;
  return nullptr;
}

}  // namespace props

std::span<const PropRow> propertyRows() { return props::kProps; }

}  // namespace varno::ui

namespace varno {

std::vector<ReferenceRow> interfacePropertyRows() {
  std::vector<ReferenceRow> rows;
  for (const ui::PropRow& row : ui::propertyRows())
    rows.push_back({std::string(row.name), std::string(row.description)});
  return rows;
}

}  // namespace varno

namespace varno::ui {

Value getProp(Interp&, Ctl& c, const std::string& n) {
  if (const PropRow* row = props::rowOf(c, n)) return row->get ? row->get(c, targetOf(c)) : Value();
  if (props::startsWithSur(n)) return rawGetStr(*c.props, n);
  return Value();
}

void setProp(Interp& ctx, Ctl& c, const std::string& n, const Value& v) {
  const PropRow* row = props::rowOf(c, n);
  if (row && row->set) {
    // What the kinds refuse is refused before the value is read.
    if (row->kinds == PropKinds::Controls || row->kinds == PropKinds::Containers) {
      if (!c.control) rtError("propriété « " + n + " » indisponible pour une fenêtre");
      if (row->kinds == PropKinds::Containers && !api::isContainer(c.control))
        rtError("propriété inconnue « " + n + " » (" + c.kind + ")");
    }
    row->set(ctx, c, n, v);
    return;
  }
  if (!row && props::startsWithSur(n)) {
    if (!v.isNil() && !callable(v)) rtError("le gestionnaire « " + n + " » doit être une procédure (@NOM)");
    if (!v.isNil()) uiState(ctx)->want(n);
    rawSet(*c.props, strV(n), v);
    return;
  }
  rtError("propriété inconnue « " + n + " » (" + c.kind + ")");
}

namespace {

// A control's method of its own kind, else null.
const LTable* kindMethodsOf(const HostObject& o) {
  auto* c = dynamic_cast<const Ctl*>(&o);
  return c ? methodsOf(c->kind) : nullptr;
}

// A key that names no method is a property, its name lower-cased.
Value ctlField(Interp& ctx, HostObject& o, const Value& key) {
  auto* c = dynamic_cast<Ctl*>(&o);
  if (!c || key.kind != vkStr) return Value();
  return getProp(ctx, *c, asciiLower(std::string(key.str())));
}

void ctlSetField(Interp& ctx, HostObject& o, const Value& key, const Value& v) {
  if (key.kind != vkStr) rtError("nom de propriété attendu");
  auto* c = dynamic_cast<Ctl*>(&o);
  if (!c) return;
  setProp(ctx, *c, asciiLower(std::string(key.str())), v);
}

}  // namespace

Ref<NativeClass> buildControlClass() {
  defineMethods();
  // Named "interface" so that its natives are "interface.index" and
  // "interface.newindex" in tracebacks; the type names are per kind.
  Ref<NativeClass> c = newNativeClass("interface");
  if (LTable* common = methodsOf("*")) c->methods = Ref<LTable>(common);
  c->kindMethods = kindMethodsOf;
  c->indexFallback = ctlField;
  c->newIndexFallback = ctlSetField;
  Ref<LTable> m = meta(*c);
  set(*m, "__name", strV("interface.controle"));
  set(*m, "__eq", fnV("interface.eq", ctlEq));
  return c;
}

ValueList ctlEq(Interp&, const ValueList& args) {
  Ctl* a = asCtl(arg(args, 1));
  Ctl* b = asCtl(arg(args, 2));
  if (!a || !b) return {boolV(false)};
  if (a == b) return {boolV(true)};
  // Unplaced controls all have id 0: they are equal only to themselves.
  int64_t ia = idOf(*a);
  return {boolV(ia != 0 && ia == idOf(*b))};
}

}  // namespace varno::ui
