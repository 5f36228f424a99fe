// Writing a form's source from its model. The whole run holds the GUI lock,
// so that the catalogue it reads (defaults, user kinds and their
// constructors) stays the same from the first line to the last.

#include "studio/formdesigner/form_codegen.h"

#include "base/text.h"
#include "gui/core/registry.h"
#include "gui_package/kinds.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_json.h"
#include "studio/formdesigner/form_names.h"

namespace varno {

namespace {

// One node's property reads against its resolved kind.
struct NodeProps {
  const FormNode& node;
  KindView view;
  explicit NodeProps(const FormNode& n) : node(n), view(resolveKind(n.kind)) {}
  std::string_view G(std::string_view key) const { return propIn(node, view, key); }
  std::string V(const std::string& key) const { return valueLitIn(node, view, key); }
  // A number, the designer's default when the text reads as none.
  double N(const std::string& key) const {
    const PropDef* d = view.def(key);
    return pnum(G(key), d ? pnum(d->defaultValue, 0) : 0);
  }
  bool T(std::string_view key) const { return isTrue(G(key)); }
  bool isDefault(const std::string& key) const { return isDefaultIn(node, view, key); }
  const std::string& base() const { return view.entry->base; }
  bool container() const { return view.entry->container || (view.baseEntry && view.baseEntry->container); }
};

// Comment lines end at a line feed: free text placed in one (the form's
// name, the associated code) has every control character made a blank.
std::string commentText(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The constructor text of a user kind with its "$name" placeholders filled.
// One pass from left to right: at each "$" in code the longest property
// name that follows is replaced by its literal, and inserted text is never
// scanned again, so a value cannot bring a placeholder or a quote into
// play. A "$" inside a string of the constructor or its trailing comment
// stays as written: a literal placed there would close the string.
std::string fillPlaceholders(const std::string& ctor, const NodeProps& np) {
  std::vector<const PropDef*> defs;
  auto collect = [&](const std::vector<PropDef>& list) {
    for (const PropDef& p : list)
      if (!p.name.empty()) defs.push_back(&p);
  };
  if (np.view.baseEntry) collect(np.view.baseEntry->props);
  collect(np.view.entry->props);
  static const std::vector<PropDef> common = commonProps();
  collect(common);

  std::string out;
  const size_t n = ctor.size();
  size_t i = 0;
  while (i < n) {
    const char c = ctor[i];
    if (c == '"' || c == '\'') {  // a quoted string, escapes included
      size_t j = i + 1;
      while (j < n && ctor[j] != c) j += ctor[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, n);
      out.append(ctor, i, j - i);
      i = j;
    } else if (ctor.compare(i, 2, "[[") == 0) {  // a long string
      size_t close = ctor.find("]]", i + 2);
      size_t j = close == std::string::npos ? n : close + 2;
      out.append(ctor, i, j - i);
      i = j;
    } else if (ctor.compare(i, 2, "&&") == 0 || ctor.compare(i, 2, "//") == 0) {  // comment to the end
      out.append(ctor, i, n - i);
      i = n;
    } else if (c == '$') {
      const PropDef* best = nullptr;
      for (const PropDef* d : defs)
        if (ctor.compare(i + 1, d->name.size(), d->name) == 0 && (!best || d->name.size() > best->name.size()))
          best = d;
      if (best) {
        out += np.V(best->name);
        i += 1 + best->name.size();
      } else {
        out += c;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The constructor call of a kind, written from its row: its positional
// arguments (the trailing ones at their starting values left out), its
// table of options with the options that must be written, or the texts of
// its items. An options table that the first argument can stand for (a
// text alone) gives way to that argument.
std::string callOf(const NodeProps& np, const ui::ControlKind& kind) {
  using P = ui::ParamPlace;
  auto text = [&](const ui::KindParam& p) { return paramIn(np.node, np.view, p); };
  auto atStart = [&](const ui::KindParam& p) {
    const std::string_view t = text(p);
    switch (p.kind) {
      case ui::ParamKind::Int:
      case ui::ParamKind::Num: {
        const double start = pnum(p.start, 0);
        return pnum(t, start) == start;
      }
      case ui::ParamKind::Truth: return isTrue(t) == isTrue(p.start);
      default: return t == p.start;
    }
  };
  auto written = [&](const ui::KindParam& p) {
    switch (p.write) {
      case ui::ParamWrite::Always: return true;
      case ui::ParamWrite::UnlessStart: return !atStart(p);
      case ui::ParamWrite::UnlessBlank: return !text(p).empty() && !atStart(p);
    }
    return true;
  };
  auto value = [&](const ui::KindParam& p) { return np.view.def(p.name) ? np.V(std::string(p.name)) : lit(text(p)); };

  std::vector<const ui::KindParam*> positional;
  std::vector<std::string> parts;
  const ui::KindParam* lead = nullptr;
  const ui::KindParam* leadWritten = nullptr;
  for (const ui::KindParam& p : kind.params) {
    if (p.place == P::Items) return "(" + listLits(text(p)) + ")";
    if (p.place == P::Arg) positional.push_back(&p);
    if (p.place == P::Lead) lead = &p;
    if ((p.place == P::Lead || p.place == P::Option) && written(p)) {
      parts.push_back(std::string(p.name) + " = " + value(p));
      if (p.place == P::Lead) leadWritten = &p;
    }
  }
  while (!positional.empty() && !written(*positional.back())) positional.pop_back();
  std::vector<std::string> args;
  for (const ui::KindParam* p : positional) args.push_back(value(*p));
  if (lead && parts.size() == 1 && leadWritten) return "(" + value(*lead) + ")";
  if (lead || args.empty()) return parts.empty() ? "()" : "{" + joined(parts, ", ") + "}";
  if (!parts.empty()) args.push_back("{" + joined(parts, ", ") + "}");
  return "(" + joined(args, ", ") + ")";
}

std::string constructorCall(const NodeProps& np, const ui::ControlKind& kind) {
  return "interface." + std::string(kind.constructor) + callOf(np, kind);
}

std::string ctorOf(const NodeProps& np) {
  const PaletteEntry& e = *np.view.entry;
  if (!e.ctor.empty()) return fillPlaceholders(e.ctor, np);
  const ui::ControlKind* kind = ui::findKind(e.base);
  if (kind && kind != &ui::windowKind() && !kind->constructor.empty()) return constructorCall(np, *kind);
  return "interface.etiquette(" + lit(np.node.name) + ")";  // a page, the window, a kind the catalogue lacks
}

// The layout under which a container's column count applies.
constexpr std::string_view kGridLayout = "grille";

// Whether the statement after the constructor is written.
bool afterWritten(const NodeProps& np, const ui::KindAfter& a) {
  const std::string prop(a.prop);
  switch (a.when) {
    case ui::AfterWhen::Always: return true;
    case ui::AfterWhen::UnlessDefault: return !np.isDefault(prop);
    case ui::AfterWhen::NotNegative: return np.N(prop) >= 0;
    case ui::AfterWhen::InGrid: return np.G("disposition") == kGridLayout && !np.isDefault(prop);
    case ui::AfterWhen::Beside: return !np.G(prop).empty() && !np.G(a.second).empty() && !np.T(a.unless);
  }
  return true;
}

// A grid column's item "nom:titre": the name, and the title (the name when
// the item has none); pieces after the second are ignored.
std::string columnOf(const std::string& item) {
  size_t colon = item.find(':');
  std::string nom(stripAsciiBlanks(item.substr(0, colon)));
  std::string titre = nom;
  if (colon != std::string::npos) {
    size_t next = item.find(':', colon + 1);
    titre = std::string(
        stripAsciiBlanks(item.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1)));
  }
  return "{nom = " + lit(nom) + ", titre = " + lit(titre) + "}";
}

// The statements after the constructor line, written from the kind's row.
void kindStatements(const NodeProps& np, const std::string& nv, std::vector<std::string>& lines) {
  const ui::ControlKind* kind = ui::findKind(np.base());
  if (!kind) return;
  for (const ui::KindAfter& a : kind->after) {
    if (!afterWritten(np, a)) continue;
    const std::string prop(a.prop), member(a.member);
    auto add = [&](const std::string& s) { lines.push_back("  " + nv + s); };
    switch (a.form) {
      case ui::AfterForm::Field: add("." + member + " = " + np.V(prop)); break;
      case ui::AfterForm::Span: add("." + member + " = " + lit(np.V(prop) + ";" + np.V(std::string(a.second)))); break;
      case ui::AfterForm::EachItem:
        for (const std::string& item : listOf(np.G(prop))) add(":" + member + "(" + lit(item) + ")");
        break;
      case ui::AfterForm::AllItems:
        if (!listOf(np.G(prop)).empty()) add(":" + member + "(" + listLits(np.G(prop)) + ")");
        break;
      case ui::AfterForm::Columns:
        for (const std::string& item : listOf(np.G(prop))) add(":" + member + columnOf(item));
        break;
      case ui::AfterForm::Flag:
        if (np.T(prop)) add(":" + member + "(vrai)");
        break;
    }
  }
}

// The designer sheet's properties, each where its rule says.
void commonStatements(const NodeProps& np, const std::string& nv, const std::string& pl,
                      std::vector<std::string>& lines) {
  static const std::vector<const ui::ControlProperty*> sheet = ui::designSheet();
  for (const ui::ControlProperty* p : sheet) {
    const std::string name(p->name);
    const std::string_view text = np.G(name);
    if (!sheetWrites(*p, text, pl == "absolue")) continue;
    const std::string value = p->design.rule == ui::DesignRule::Cleared ? std::string("faux")
                              : p->write.truth                          ? boolLit(text)
                                                                        : np.V(name);
    lines.push_back("  " + nv + "." + name + " = " + value);
  }
}

void genNodeLocked(const FormNode& node, const std::string& pv, const std::string& pl,
                   std::vector<std::string>& lines) {
  const NodeProps np(node);
  const std::string nv = "f." + node.name;
  const ui::ControlKind* kind = ui::findKind(np.base());
  if (kind && ui::madeByParent(*kind))
    lines.push_back("  " + nv + " = " + pv + ":" + std::string(kind->addedBy) + callOf(np, *kind));
  else
    lines.push_back("  " + nv + " = " + pv + ":ajouter(" + ctorOf(np) + ")");
  if (np.view.entry->ctor.empty()) kindStatements(np, nv, lines);
  commonStatements(np, nv, pl, lines);
  // A user kind over a user kind has no row: its children follow its layout.
  const bool placesOwn = kind && ui::placesOwnChildren(*kind);
  const std::string childLayout = np.container() && !placesOwn ? std::string(np.G("disposition")) : std::string();
  for (const FormNodeP& c : node.children) genNodeLocked(*c, nv, childLayout, lines);
}

[[noreturn]] void refuse(const FormNode& n, const std::string& what) {
  throw FormCodeError("concepteur : " + what + " (n\u0153ud " + std::to_string(n.uid) +
                      ") n'est pas un identifiant ; le formulaire n'est pas g\u00e9n\u00e9r\u00e9");
}

// Every name that generation writes, checked before a line is made.
void checkNames(const FormNode& n, bool root) {
  if (root ? !isFormName(n.name) : !isIdent(n.name))
    refuse(n, root ? "le nom du formulaire" : "le nom du contr\u00f4le");
  for (const auto& [event, handler] : n.events) {
    if (!isIdent(event)) refuse(n, "un \u00e9v\u00e9nement");
    if (!isIdent(handler)) refuse(n, "un gestionnaire");
  }
  for (const FormNodeP& c : n.children) checkNames(*c, false);
}

}  // namespace

std::string ctorExpr(const FormNode& node) {
  kbgui::GuiLock hold;
  return ctorOf(NodeProps(node));
}

std::string generateCode(const FormModel& model) {
  kbgui::GuiLock hold;
  const FormNode& root = *model.root;
  checkNames(root, true);
  const std::string name = commentText(root.name);
  const std::string op = openProc(root.name), fv = formVar(root.name);
  const std::string first = root.children.empty() ? "nom_du_controle" : root.children.front()->name;

  std::vector<std::string> lines;
  lines.push_back("&& Formulaire \u00ab " + name + " \u00bb - g\u00e9n\u00e9r\u00e9 par le concepteur de kbvarno+.");
  lines.push_back(
      "&& R\u00e9g\u00e9n\u00e9r\u00e9 \u00e0 chaque modification dans le concepteur : modifiez le dessin "
      "l\u00e0-bas, pas ce fichier.");
  lines.push_back("&& " + op + "() ouvre la fen\u00eatre et renvoie ses contr\u00f4les, aussi rang\u00e9s dans la");
  lines.push_back("&& variable globale " + fv + " (" + fv + ".fenetre, " + fv + "." + commentText(first) + "\u2026).");
  lines.push_back("");
  lines.push_back("fonction " + op + "()");
  lines.push_back("  globale " + fv);
  lines.push_back("  locale f = {}");

  const NodeProps np(root);
  lines.push_back("  f.fenetre = " + constructorCall(np, ui::windowKind()));
  const std::string layout(np.G("disposition"));
  for (const FormNodeP& c : root.children) genNodeLocked(*c, "f.fenetre", layout, lines);

  const std::vector<FormNodeP> nodes = allNodes(model);
  bool bound = false;
  for (const FormNodeP& n : nodes) bound = bound || !n->events.empty();
  if (bound) {
    lines.push_back("  && \u00e9v\u00e9nements (proc\u00e9dures du code : " +
                    (model.code.empty() ? std::string("projet") : commentText(model.code)) + ")");
    for (const FormNodeP& n : nodes) {
      const std::string nv = n == model.root ? "f.fenetre" : "f." + n->name;
      for (const auto& [event, handler] : n->events) lines.push_back("  " + nv + "." + event + " = @" + handler);
    }
  }
  lines.push_back("  " + fv + " = f");
  lines.push_back("retourner f");
  lines.push_back("finfonction");
  lines.push_back("");
  lines.push_back("&& Dessin du formulaire (relu par le concepteur) : ne pas modifier.");

  const std::string json = modelToJson(model);
  size_t size = json.size() * 2;
  for (const std::string& l : lines) size += l.size() + 1;
  std::string out;
  out.reserve(size);
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  size_t pos = 0;
  for (;;) {
    size_t lf = json.find('\n', pos);
    out += "&&\u00a7 ";
    out.append(json, pos, lf == std::string::npos ? std::string::npos : lf - pos);
    out += '\n';
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  return out;
}

}  // namespace varno
