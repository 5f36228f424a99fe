// What the form designer's and the report designer's methods for programs
// share: the options of their canvas constructors, the reading of the
// file a canvas reopens, the constructor of a palette bound to a canvas,
// and the lists they hand back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui_package/ui.h"
#include "lang/api.h"

namespace varno {

// The options {projet, fichier, nom} of a designer's canvas constructor.
struct DesignerOptions {
  std::string project, file, name;
};
DesignerOptions designerOptions(const ValueList& args, std::string_view defaultName);

// The file a canvas reopens, resolved against the program's folder; a file
// that cannot be read, or is too large to be a design, raises
// function + " : lecture impossible de « " + file + " »" (as given). Only
// read: a designer never runs the file.
std::string readDesignFile(Interp& ctx, const std::string& file, std::string_view function);

// The items as a list of the language.
Value listValue(const std::vector<Value>& items);

// A palette constructor: argument 1 is a control object (else word +
// " attendu") whose control is the designer's canvas (else refusal); the
// palette made for it is registered under kind.
template <typename Canvas, typename Make>
ValueList paletteConstructor(Interp& ctx, const ValueList& args, const std::string& word, const std::string& refusal,
                             Make make, const std::string& kind) {
  ui::Ctl& c = ui::ctlOf(arg(args, 1), word);
  auto canvas = std::dynamic_pointer_cast<Canvas>(c.control);
  if (!canvas) rtError(refusal);
  return {ui::newCtl(ctx, make(canvas), kind)};
}

}  // namespace varno
