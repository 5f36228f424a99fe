// Methods common to every control, and the window methods.

#include <algorithm>

#include "gui/app/api.h"
#include "gui/core/registry.h"
#include "gui_package/compat.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace {

void addChildTo(Ctl& parent, Ctl& child) {
  if (!child.control) rtError("une fenêtre ne peut pas être ajoutée à un conteneur");
  if (parent.kind == "fenetre" && parent.window) {
    kbgui::addChildControl(parent.window->root, child.control);
    return;
  }
  auto box = std::dynamic_pointer_cast<kbgui::Supercontrol>(parent.control);
  if (!box) rtError("« " + parent.kind + " » n'est pas un conteneur");
  kbgui::addChildControl(box, child.control);
}

ValueList ajouter(Interp& ctx, const ValueList& args) {
  Ctl& parent = self(ctx, args, "ajouter");
  for (size_t i = 1; i < args.size(); i++) addChildTo(parent, ctlOf(args[i], "contrôle à ajouter"));
  return {arg(args, 2)};
}

ValueList detruire(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args, "detruire");
  if (!c.control) rtError("detruire : utilisez fen:fermer() pour une fenêtre");
  std::vector<std::shared_ptr<kbgui::Control>> gone;
  {
    kbgui::GuiLock hold;
    subtree(c.control, gone);
    int64_t id = c.control->id;
    if (id != 0) {
      api::deleteControl(id);
    } else if (auto parent = c.control->parent) {
      auto& kids = parent->children;
      kids.erase(std::remove(kids.begin(), kids.end(), c.control), kids.end());
      c.control->parent = nullptr;
    }
  }
  auto state = uiState(ctx);
  std::vector<Ref<Ctl>> kept;
  for (const Ref<Ctl>& x : state->controls)
    if (!x->control || std::find(gone.begin(), gone.end(), x->control) == gone.end()) kept.push_back(x);
  state->controls = std::move(kept);
  return {};
}

ValueList focus(Interp& ctx, const ValueList& args) {
  api::setFocus(idOf(self(ctx, args, "focus")));
  return {};
}

ValueList menucontextuel(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args, "menucontextuel");
  api::openContextMenu(idOf(c), strs(ctx, args, 2), -1, -1);
  return {};
}

ValueList redessiner(Interp& ctx, const ValueList& args) {
  requestRedraw(idOf(self(ctx, args, "redessiner")));
  return {};
}

ValueList fermer(Interp& ctx, const ValueList& args) {
  Ctl& w = self(ctx, args, "fermer");
  if (!w.closed) {
    w.closed = true;
    api::closeWindow(idOf(w));
  }
  return {};
}

ValueList fixertheme(Interp& ctx, const ValueList& args) {
  Ctl& w = self(ctx, args, "fixertheme");
  std::string nom = optStr(ctx, args, 2, "fixertheme", "natif");
  bool sombre = optBool(args, 3, false);
  api::setTheme(idOf(w), themeOf(nom, sombre));
  return {};
}

// `detruire` is documented after the methods of every kind, by the opener.
constexpr NativeDef kCommon[] = {
    {"ajouter", "c:ajouter(enfant, ...)", "Ajoute des contrôles à un conteneur ou une fenêtre ; renvoie le premier.",
     ajouter},
    {"focus", "c:focus()", "Donne le focus.", focus},
    {"menucontextuel", "c:menucontextuel(element, ...)", "Menu contextuel ; le choix arrive dans surselection.",
     menucontextuel},
    {"detruire", "", "", detruire},
    {"redessiner", "c:redessiner()", "Redessine le contrôle.", redessiner},
};

constexpr NativeDef kWindow[] = {
    {"fermer", "fen:fermer()", "Ferme la fenêtre.", fermer},
    {"fixertheme", "fen:fixertheme(nom, [sombre])", "Change le thème.", fixertheme},
};

}  // namespace

std::span<const NativeDef> commonMethods() { return kCommon; }
std::span<const NativeDef> windowMethods() { return kWindow; }

}  // namespace varno::ui
