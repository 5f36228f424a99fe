// Form files as the designer reads them, and the source it writes back:
// for any text, parseModel gives nothing or a model; the source generated
// from that model (unless a name is refused) parses, holds only the opening
// function, and calls only functions of `interface`, control methods and the
// palette's constructors; reading it back gives the same model, written as
// the JSON facility writes it.
#include <cstdio>
#include <cstdlib>

#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_codegen.h"
#include "studio/formdesigner/form_json.h"
#include "tests/fuzz/harness.h"
#include "tests/studio/form_source_check.h"

using namespace varno;

namespace {

// One user kind whose constructor has placeholders that prefix each other,
// in code and inside its own strings.
void installPalette() {
  PaletteEntry user;
  user.kind = "fiche";
  user.base = "cadre";
  user.ctor = "maFiche($val, $valeur, \"$val\", [[$valeur]], $titre)";
  user.props = {prop("val", pkInt, "1"), prop("valeur", pkText, "v")};
  setUserEntries({user});
}

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s : %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (installPalette(), true);
  (void)ready;
  FormModelP model = parseModel(fuzz::bytes(data, size));
  if (!model) return 0;
  std::string src;
  try {
    src = generateCode(*model);
  } catch (const FormCodeError&) {
    return 0;  // an empty name, which the reader keeps
  }
  std::string bad = formcheck::problem(src, {"MAFICHE"});
  if (!bad.empty()) finding("source refusée", bad + "\n" + src);
  // The form JSON is written straight from the nodes: the same text as the
  // JSON facility's writer gives for the tree.
  JsonNode tree = toJson(*model->root);
  tree.members.emplace_back("code", JsonNode::string(model->code));
  if (writeJson(tree, 2) != modelToJson(*model)) finding("JSON différent", modelToJson(*model));
  FormModelP back = parseModel(src);
  if (!back) finding("source illisible", src);
  if (modelToJson(*back) != modelToJson(*model)) finding("modèle changé", src);
  return 0;
}
