// Methods common to every control, and the window methods.

#include <algorithm>

#include "gui/app/api.h"
#include "gui_package/compat.h"
#include "gui_package/method_rows.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace {

void addChildTo(Ctl& parent, Ctl& child) {
  if (!child.control) rtError("une fenêtre ne peut pas être ajoutée à un conteneur");
  const api::Handle box = parent.window ? api::Handle(parent.window) : parent.control;
  if (!api::isContainer(box)) rtError("« " + parent.kind + " » n'est pas un conteneur");
  api::addChild(box, child.control);
}

ValueList ajouter(Interp& ctx, const ValueList& args) {
  Ctl& parent = self(ctx, args);
  for (size_t i = 1; i < args.size(); i++) addChildTo(parent, ctlOf(args[i], "contrôle à ajouter"));
  return {arg(args, 2)};
}

// The objects of the control and of everything inside it go from the
// program's list with it: no event can come for them any more.
ValueList detruire(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  if (!c.control) rtError("detruire : utilisez fen:fermer() pour une fenêtre");
  const std::vector<api::Handle> gone = api::subtree(c.control);
  api::detach(c.control);
  auto state = uiState(ctx);
  std::vector<Ref<Ctl>> kept;
  for (const Ref<Ctl>& x : state->controls)
    if (!x->control || std::find(gone.begin(), gone.end(), x->control) == gone.end()) kept.push_back(x);
  state->controls = std::move(kept);
  return {};
}

// The focus and a context menu belong to a window: asked of a control that
// was never placed, they would be lost, so the program is told.
void needsWindow(const Ctl& c, std::string_view method) {
  if (c.control && idOf(c) == 0)
    rtError(std::string(method) + " : le contrôle n'est dans aucune fenêtre (ajoutez-le d'abord à une fenêtre)");
}

ValueList focus(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  needsWindow(c, calledName());
  api::setFocus(targetOf(c));
  return {};
}

ValueList menucontextuel(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  needsWindow(c, calledName());
  api::openContextMenu(targetOf(c), strs(ctx, args, 2), -1, -1);
  return {};
}

ValueList fermer(Interp& ctx, const ValueList& args) {
  Ctl& w = self(ctx, args);
  if (!w.closed) {
    w.closed = true;
    api::closeWindow(targetOf(w));
  }
  return {};
}

ValueList fixertheme(Interp& ctx, const ValueList& args) {
  Ctl& w = self(ctx, args);
  std::string nom = optStr(ctx, args, 2, "natif");
  bool sombre = optBool(args, 3, false);
  api::setTheme(targetOf(w), themeOf(nom, sombre));
  return {};
}

// `detruire` is documented after the methods of every kind, by the opener.
constexpr MethodRow kCommon[] = {
    row("ajouter", "c:ajouter(enfant, ...)", "Ajoute des contrôles à un conteneur ou une fenêtre ; renvoie le premier.",
        ajouter, "enfant, ...", "contrôles", "contrôle",
        "Place les contrôles, dans l'ordre, dans le conteneur ou la fenêtre ; renvoie le premier."),
    row("focus", "c:focus()", "Donne le focus.", focus, "", "", "",
        "Donne le focus au contrôle, qui doit être dans une fenêtre."),
    row("menucontextuel", "c:menucontextuel(element, ...)", "Menu contextuel ; le choix arrive dans surselection.",
        menucontextuel, "element, ...", "textes", "",
        "Ouvre un menu contextuel sous la souris ; le choix arrive dans surselection (ev.texte)."),
    row("detruire", "", "", detruire, "", "", "", "Retire le contrôle et son contenu de sa fenêtre."),
    row("redessiner", "c:redessiner()", "Redessine le contrôle.", "", bound<requestRedraw>,
        "Redessine le contrôle au prochain tour de la boucle."),
};

constexpr MethodRow kWindow[] = {
    row("fermer", "fen:fermer()", "Ferme la fenêtre.", fermer, "", "", "",
        "Ferme la fenêtre ; la boucle s'arrête quand la dernière est fermée."),
    row("fixertheme", "fen:fixertheme(nom, [sombre])", "Change le thème.", fixertheme, "[nom], [sombre]",
        "texte, booléen", "", "Change le thème (natif, linux, macos) et le mode sombre de la fenêtre."),
};

}  // namespace

std::span<const MethodRow> commonMethods() { return kCommon; }
std::span<const MethodRow> windowMethods() { return kWindow; }

}  // namespace varno::ui
