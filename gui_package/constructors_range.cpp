// Constructors of the controls that show or choose a value in a range
// (gauge, sliders, scrollbar, stars) and of the picture controls (image,
// bar code). Their starting values are fixed; programs change them through
// the properties (valeur, num, min, max).

#include "gui/controls/progress_bar.h"
#include "gui_package/compat.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace {

ValueList jauge(Interp& ctx, const ValueList&) {
  return {newCtl(ctx, kbgui::newProgressBar(0, 0, 100, true), "jauge")};
}

ValueList curseur(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("slider"), "curseur")}; }

ValueList plage(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("rangeslider"), "plage")}; }

ValueList ascenseur(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("scrollbar"), "ascenseur")}; }

ValueList notation(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("rating"), "notation")}; }

ValueList image(Interp& ctx, const ValueList& args) {
  const std::string path = optPath(ctx, args, 1, "");
  warnImageFile(ctx, path, "image");
  return {newCtl(ctx, newImageCompat(path), "image")};
}

ValueList codebarre(Interp& ctx, const ValueList& args) {
  return {newCtl(ctx, newBarCodeCompat(optStr(ctx, args, 1, "")), "codebarre")};
}

constexpr NativeDef kRangeConstructorRows[] = {
    {"jauge", "interface.jauge()", "Jauge.", jauge},
    {"curseur", "interface.curseur()", "Potentiomètre.", curseur},
    {"plage", "interface.plage()", "Potentiomètre de plage.", plage},
    {"ascenseur", "interface.ascenseur()", "Ascenseur.", ascenseur},
    {"notation", "interface.notation()", "Notation.", notation},
    {"image", "interface.image(chemin)", "Image.", image},
    {"codebarre", "interface.codebarre(texte)", "Code-barres.", codebarre},
};

}  // namespace

std::span<const NativeDef> rangeConstructors() { return kRangeConstructorRows; }

}  // namespace varno::ui
