// Methods of the Markdown view. They work on the view object itself under
// the UI lock, not through an id, so they also work on a view that is not
// in a window yet; a file is read before the lock is taken, so that a slow
// disk never holds up the UI thread.

#include "gui/controls/markdown/markdown_view.h"
#include "gui/core/registry.h"
#include "gui_package/data_views.h"
#include "gui_package/method_rows.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace md = kbgui::markdown;

namespace markdown_methods {

// The Markdown view of the receiver, else "« method » : contrôle markdown
// attendu".
md::Markdown& viewOf(Interp& ctx, const ValueList& args, const std::string& method) {
  Ctl& c = self(ctx, args, method);
  auto* view = dynamic_cast<md::Markdown*>(c.control.get());
  if (!view) rtError("« " + method + " » : contrôle markdown attendu");
  return *view;
}

// Runs f on the view under the UI lock, marks its window dirty, and wakes
// the UI thread once the lock is released.
template <typename F>
void change(md::Markdown& view, F&& f) {
  {
    kbgui::GuiLock hold;
    f(view);
    kbgui::markDirty(&view);
  }
  kbgui::wakeUI();
}

ValueList charger(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 2);
  std::string text = readMarkdown(ctx, path, "markdown:charger");
  md::Markdown& view = viewOf(ctx, args, "charger");
  change(view, [&](md::Markdown& v) { v.setValueText(text); });
  return {};
}

ValueList ajouter(Interp& ctx, const ValueList& args) {
  std::vector<std::string> texts = strs(ctx, args, 2);
  md::Markdown& view = viewOf(ctx, args, "ajouter");
  change(view, [&](md::Markdown& v) {
    for (const std::string& t : texts) md::appendMarkdown(v, t);
  });
  return {};
}

ValueList vider(Interp& ctx, const ValueList& args) {
  md::Markdown& view = viewOf(ctx, args, "vider");
  change(view, [](md::Markdown& v) { v.setValueText(""); });
  return {};
}

ValueList defilera(Interp& ctx, const ValueList& args) {
  const Value& where = arg(args, 2);
  enum { toTop, toEnd, toOffset } how = toOffset;
  double offset = 0;
  if (where.kind == vkStr) {
    std::string word = asciiLower(std::string(where.str()));
    if (word == "debut")
      how = toTop;
    else if (word == "fin")
      how = toEnd;
    else
      rtError("markdown:defilera : nombre, \"debut\" ou \"fin\" attendu");
  } else {
    offset = checkNum(ctx, args, 2);
  }
  md::Markdown& view = viewOf(ctx, args, "defilera");
  change(view, [&](md::Markdown& v) {
    if (how == toEnd)
      md::scrollToEnd(v);
    else
      md::scrollTo(v, how == toTop ? 0 : offset);
  });
  return {};
}

ValueList position(Interp& ctx, const ValueList& args) {
  md::Markdown& view = viewOf(ctx, args, "position");
  double offset = 0;
  change(view, [&](md::Markdown& v) { offset = md::scrollPosition(v); });
  return {numV(offset)};
}

// Each row's documentation pair says all there is: no text of its own.
constexpr MethodRow kMarkdownRows[] = {
    row("charger", "markdown:charger(chemin)",
        "Remplace le contenu par celui d'un fichier .md (relatif au dossier du programme) et revient en haut.", charger,
        "chemin", "chemin de fichier", "", ""),
    row("ajouter", "markdown:ajouter(texte, ...)",
        "Ajoute du texte Markdown à la fin, chacun sur une nouvelle ligne ; le défilement est conservé.", ajouter,
        "texte, ...", "textes", "", ""),
    row("vider", "markdown:vider()", "Efface le contenu.", vider, "", "", "", ""),
    row("defilera", "markdown:defilera(position)",
        "Fait défiler : nombre de pixels depuis le haut, \"debut\" ou \"fin\".", defilera, "position",
        "nombre ou texte", "", ""),
    row("position", "markdown:position()", "Défilement actuel en pixels depuis le haut.", position, "", "", "nombre",
        ""),
};

}  // namespace markdown_methods

std::span<const MethodRow> markdownMethods() { return markdown_methods::kMarkdownRows; }

}  // namespace varno::ui
