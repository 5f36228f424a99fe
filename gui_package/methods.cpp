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

}  // namespace

void defineCommonMethods() {
  mfn("*", "ajouter", ajouter);
  mfn("*", "focus", [](Interp& ctx, const ValueList& args) -> ValueList {
    api::setFocus(idOf(self(ctx, args, "focus")));
    return {};
  });
  mfn("*", "menucontextuel", [](Interp& ctx, const ValueList& args) -> ValueList {
    Ctl& c = self(ctx, args, "menucontextuel");
    api::openContextMenu(idOf(c), strs(ctx, args, 2), -1, -1);
    return {};
  });
  mfn("*", "detruire", detruire);
  mfn("*", "redessiner", [](Interp& ctx, const ValueList& args) -> ValueList {
    requestRedraw(idOf(self(ctx, args, "redessiner")));
    return {};
  });
  mfn("fenetre", "fermer", [](Interp& ctx, const ValueList& args) -> ValueList {
    Ctl& w = self(ctx, args, "fermer");
    if (!w.closed) {
      w.closed = true;
      api::closeWindow(idOf(w));
    }
    return {};
  });
  mfn("fenetre", "fixertheme", [](Interp& ctx, const ValueList& args) -> ValueList {
    Ctl& w = self(ctx, args, "fixertheme");
    std::string nom = optStr(ctx, args, 2, "fixertheme", "natif");
    bool sombre = optBool(args, 3, false);
    api::setTheme(idOf(w), themeOf(nom, sombre));
    return {};
  });
}

}  // namespace varno::ui
