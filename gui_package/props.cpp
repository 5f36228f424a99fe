// Field access of control objects: methods first, then properties; the
// handler slots ("sur..."); equality.
//
// The properties are the rows of the control vocabulary (vocabulary.h): a
// write turns the program's value into what the row's toolkit member takes
// and hands it the object's target. A name may have two rows when the
// kinds split it (`texte`); the first row whose kinds take the object is
// the one used. The few rows that need what only the program's object
// knows (its kind) are bound here, in kOwn. A row without a reader reads
// nil; one without a writer refuses the write as an unknown property.

#include "gui/app/api.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/compat.h"
#include "gui_package/kinds.h"
#include "gui_package/ui.h"
#include "lang/number_text.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace props {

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

bool startsWithSur(const std::string& n) { return n.size() >= 3 && n.compare(0, 3, "sur") == 0; }

Value getKind(const Ctl& c, const kbgui::Target&) { return strV(c.kind); }

// An image told to show a file it cannot show says so at once, on standard
// error, and shows its placeholder.
void setValue(Interp& ctx, Ctl& c, const std::string& n, const Value& v) {
  const std::string text = textOf(ctx, v);
  if (c.kind == "image") warnImageFile(ctx, text, n);
  api::setValue(targetOf(c), text);
}

// Any kind takes a theme; only a window uses it.
void setTheme(Interp& ctx, Ctl& c, const std::string&, const Value& v) {
  std::string s = textOf(ctx, v);
  if (c.kind == "fenetre") api::setTheme(targetOf(c), themeOf(s, false));
}

using K = PropKinds;

constexpr OwnBinding kOwn[] = {
    {"valeur", K::Every, nullptr, setValue},
    {"texte", K::Valued, nullptr, setValue},
    {"famille", K::Every, getKind, nullptr},
    {"theme", K::Windows, nullptr, setTheme},
};

const OwnBinding* ownOf(const ControlProperty& row) {
  for (const OwnBinding& own : kOwn)
    if (own.name == row.name && own.kinds == row.kinds) return &own;
  return nullptr;
}

// The program's value, made what the row's toolkit member takes.
void write(Interp& ctx, Ctl& c, const ControlProperty& row, const std::string& n, const Value& v) {
  const kbgui::Target t = targetOf(c);
  const TargetWrite& w = row.write;
  if (w.text)
    w.text(t, textOf(ctx, v));
  else if (w.number)
    w.number(t, numOf(n, v));
  else if (w.truth)
    w.truth(t, truthy(v));
  else if (w.color)
    w.color(t, colorOf(v));
}

// Whether the row is the one for this object: only `texte` is split by kind.
bool rowTakes(const ControlProperty& row, const Ctl& c) {
  if (row.kinds == K::Captioned) return textIsCaption(c.kind);
  if (row.kinds == K::Valued) return !textIsCaption(c.kind);
  return true;
}

const ControlProperty* rowOf(const Ctl& c, const std::string& name) {
  for (const ControlProperty& row : controlProperties())
    if (row.name == name && rowTakes(row, c)) return &row;
  return nullptr;
}

}  // namespace props

std::span<const OwnBinding> ownBindings() { return props::kOwn; }

}  // namespace varno::ui

namespace varno {

std::vector<ReferenceRow> interfacePropertyRows() {
  std::vector<ReferenceRow> rows;
  for (const ui::ControlProperty& row : ui::controlProperties())
    rows.push_back({std::string(row.name), ui::propertyDescription(row)});
  return rows;
}

}  // namespace varno

namespace varno::ui {

Value getProp(Interp&, Ctl& c, const std::string& n) {
  if (const ControlProperty* row = props::rowOf(c, n)) {
    if (const OwnBinding* own = props::ownOf(*row); own && own->get) return own->get(c, targetOf(c));
    return row->read ? row->read(targetOf(c)) : Value();
  }
  if (props::startsWithSur(n)) return rawGetStr(*c.props, n);
  return Value();
}

void setProp(Interp& ctx, Ctl& c, const std::string& n, const Value& v) {
  const ControlProperty* row = props::rowOf(c, n);
  const OwnBinding* own = row ? props::ownOf(*row) : nullptr;
  if (row && ((own && own->set) || row->write.any())) {
    // What the kinds refuse is refused before the value is read.
    if (row->kinds == PropKinds::Controls || row->kinds == PropKinds::Containers) {
      if (!c.control) rtError("propriété « " + n + " » indisponible pour une fenêtre");
      if (row->kinds == PropKinds::Containers && !api::isContainer(c.control))
        rtError("propriété inconnue « " + n + " » (" + c.kind + ")");
    }
    if (own && own->set)
      own->set(ctx, c, n, v);
    else
      props::write(ctx, c, *row, n, v);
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
