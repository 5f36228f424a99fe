/*
 * Turns a designer constructor's script arguments into plain C++ values, reads a saved design
 * under a size cap, and wraps results as a script list.
 */
#include "studio/designer_script.h"

#include "base/file_read.h"
#include "gui_package/data_views.h"

namespace varno {

namespace {
// Design files are small; a larger one is no design file and is not read.
constexpr std::uintmax_t kMaxDesignFileBytes = 16 << 20;
}  // namespace

DesignerOptions designerOptions(const ValueList& args, std::string_view defaultName) {
  const LTable* opts = asTable(arg(args, 1));
  return {optField(opts, "projet", ""), optField(opts, "fichier", ""), optField(opts, "nom", std::string(defaultName))};
}

std::string readDesignFile(Interp& ctx, const std::string& file, std::string_view function) {
  std::string text;
  if (!readRegularFile(ui::programPath(ctx, file), kMaxDesignFileBytes, text))
    rtError(std::string(function) + " : lecture impossible de \u00ab " + file + " \u00bb");
  return text;
}

Value listValue(const std::vector<Value>& items) {
  Ref<LTable> t = newLTable(int64_t(items.size()));
  // Keys start at 1: items[0] is stored under key 1, so three items fill keys 1 to 3.
  for (std::size_t i = 0; i < items.size(); ++i) rawSet(*t, intV(int64_t(i + 1)), items[i]);
  return tableV(t);
}

}  // namespace varno
