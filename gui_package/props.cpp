// Field access of control objects: methods first, then properties; the
// property vocabulary; the handler slots ("sur..."); equality.

#include "gui/app/api.h"
#include "gui/core/registry.h"
#include "gui_package/compat.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace {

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

// The layout group: written into the control object itself.
bool setLayoutProp(Interp& ctx, Ctl& c, const std::string& name, const Value& v) {
  static const char* const kNames[] = {"ancrage", "poids", "largeurfixe", "hauteurfixe",
                                       "etirer",  "marge", "espacement",  "colonnes"};
  bool known = false;
  for (const char* n : kNames) known = known || name == n;
  if (!known) return false;
  if (!c.control) rtError("propriété « " + name + " » indisponible pour une fenêtre");
  auto* box = kbgui::asSupercontrol(c.control.get());
  bool forBox = name == "marge" || name == "espacement" || name == "colonnes";
  if (forBox && !box) rtError("propriété inconnue « " + name + " » (" + c.kind + ")");
  // Convert before anything changes.
  std::string text = name == "ancrage" ? tostr(ctx, v) : std::string();
  double num = (name == "ancrage" || name == "etirer") ? 0 : numOf(name, v);
  {
    kbgui::GuiLock hold;
    kbgui::Control& k = *c.control;
    if (name == "ancrage")
      k.dock = dockOf(text);
    else if (name == "poids")
      k.grow = num;
    else if (name == "largeurfixe")
      k.requestedWidth = num;
    else if (name == "hauteurfixe")
      k.requestedHeight = num;
    else if (name == "etirer")
      k.stretch = truthy(v);
    else if (name == "marge")
      box->margin = num;
    else if (name == "espacement")
      box->spacing = num;
    else
      box->columns = int(num);
  }
  requestRedraw(idOf(c));
  return true;
}

}  // namespace

Value getProp(Interp&, Ctl& c, const std::string& n) {
  int64_t id = idOf(c);
  if (n == "valeur") return strV(api::value(id));
  if (n == "texte") return strV(textIsCaption(c.kind) ? api::caption(id) : api::value(id));
  if (n == "titre" || n == "libelle") return strV(api::caption(id));
  if (n == "num") return numV(api::valueNum(id));
  if (n == "coche") return boolV(api::value(id) == "1");
  if (n == "etat") return strV(stateName(api::state(id)));
  if (n == "actif") return boolV(api::state(id) == api::stateActive);
  if (n == "visible") return boolV(api::visible(id));
  if (n == "infobulle") return strV(api::tooltip(id));
  if (n == "nom") return strV(api::name(id));
  if (n == "x") return numV(api::x(id));
  if (n == "y") return numV(api::y(id));
  if (n == "largeur") return numV(api::width(id));
  if (n == "hauteur") return numV(api::height(id));
  if (n == "min") return numV(api::minBound(id));
  if (n == "max") return numV(api::maxBound(id));
  if (n == "genre") return strV(api::controlType(id));
  if (n == "famille") return strV(c.kind);
  if (startsWithSur(n)) return rawGetStr(*c.props, n);
  return Value();
}

void setProp(Interp& ctx, Ctl& c, const std::string& n, const Value& v) {
  int64_t id = idOf(c);
  auto text = [&] { return v.isNil() ? std::string() : tostr(ctx, v); };
  if (n == "valeur" || (n == "texte" && !textIsCaption(c.kind))) {
    std::string s = text();
    if (id == 0 && c.control) {
      kbgui::GuiLock hold;
      c.control->setValueText(s);
    } else {
      api::setValue(id, s);
    }
    return;
  }
  if (n == "texte" || n == "titre" || n == "libelle") return api::setCaption(id, text());
  if (n == "num") return api::setValueNum(id, numOf(n, v));
  if (n == "coche") return api::setValue(id, truthy(v) ? "1" : "0");
  if (n == "etat") return api::setState(id, stateOf(text()));
  if (n == "actif") return api::setState(id, truthy(v) ? api::stateActive : api::stateGrayed);
  if (n == "visible") return api::setVisible(id, truthy(v));
  if (n == "infobulle") return api::setTooltip(id, text());
  if (n == "nom") return api::setName(id, text());
  if (n == "x") return api::setX(id, numOf(n, v));
  if (n == "y") return api::setY(id, numOf(n, v));
  if (n == "largeur") return api::setWidth(id, numOf(n, v));
  if (n == "hauteur") return api::setHeight(id, numOf(n, v));
  if (n == "min") return api::setMinBound(id, numOf(n, v));
  if (n == "max") return api::setMaxBound(id, numOf(n, v));
  if (n == "couleur" || n == "couleurtexte") return api::setColor(id, colorOf(v));
  if (n == "fond") return api::setBackgroundColor(id, colorOf(v));
  if (n == "bordure") return api::setBorderColor(id, colorOf(v));
  if (n == "accent") return api::setAccentColor(id, colorOf(v));
  if (n == "rayon") return api::setRadius(id, numOf(n, v));
  if (n == "theme") {
    std::string s = text();
    if (c.kind == "fenetre") api::setTheme(id, themeOf(s, false));
    return;
  }
  if (setLayoutProp(ctx, c, n, v)) return;
  if (startsWithSur(n)) {
    if (!v.isNil() && !callable(v)) rtError("le gestionnaire « " + n + " » doit être une procédure (@NOM)");
    if (!v.isNil() && (n == "surdeplacement" || n == "surentree" || n == "sursortie" || n == "surevenement"))
      uiState(ctx)->wantsPointer = true;
    rawSet(*c.props, strV(n), v);
    return;
  }
  rtError("propriété inconnue « " + n + " » (" + c.kind + ")");
}

ValueList ctlIndex(Interp& ctx, const ValueList& args) {
  Ctl* c = asCtl(arg(args, 1));
  const Value& key = arg(args, 2);
  if (!c || key.kind != vkStr) return {Value()};
  if (LTable* own = methodsOf(c->kind)) {
    Value m = rawGet(*own, key);
    if (!m.isNil()) return {m};
  }
  if (LTable* common = methodsOf("*")) {
    Value m = rawGet(*common, key);
    if (!m.isNil()) return {m};
  }
  return {getProp(ctx, *c, asciiLower(std::string(key.str())))};
}

ValueList ctlNewIndex(Interp& ctx, const ValueList& args) {
  Ctl* c = asCtl(arg(args, 1));
  const Value& key = arg(args, 2);
  if (key.kind != vkStr) rtError("nom de propriété attendu");
  if (!c) return {};
  setProp(ctx, *c, asciiLower(std::string(key.str())), arg(args, 3));
  return {};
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
