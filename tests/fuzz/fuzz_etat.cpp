// Report design files: for any text, parseReportCode gives nothing or a
// design; the source written for that design parses with the language's
// parser as one function and no other statement, that function returns
// exactly the JSON of the file, and reading the source back gives the same
// design (the same text written again). The reader, which goes straight
// into the design, gives what fromJson gives for the document tree.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lang/parser.h"
#include "reports/design_file.h"

using namespace varno;

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s : %s\n", what, detail.c_str());
  std::abort();
}

// parseReportCode through the document tree.
ReportDesignP viaTree(std::string_view text) {
  const size_t open = text.find("[["), close = text.rfind("]]");
  if (open != std::string_view::npos && close != std::string_view::npos && open < close)
    text = text.substr(open + 2, close - open - 2);
  JsonNode tree;
  try {
    JsonReadOptions options;
    options.bigIntegersAsDoubles = true;
    tree = parseJson(text, options);
  } catch (const JsonError&) {
    return nullptr;
  }
  const JsonNode* zones = tree.find("zones");
  if (!zones || zones->kind != JsonNode::Kind::Array) return nullptr;
  for (const JsonNode& z : zones->items)
    if (const JsonNode* items = z.find("items"); items && items->kind != JsonNode::Kind::Array) return nullptr;
  return fromJson(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ReportDesignP design = parseReportCode(input);
  ReportDesignP reference = viaTree(input);
  if (!design != !reference) finding("lecteur et arbre en désaccord", std::string(input));
  if (!design) return 0;
  if (generateReportCode(*reference) != generateReportCode(*design))
    finding("lecteur et arbre différents", std::string(input));
  const std::string code = generateReportCode(*design);
  Chunk chunk;
  try {
    chunk = parseChunk(code, "etat.prg");
  } catch (const SyntaxError& e) {
    finding("source illisible", std::string(e.what()) + "\n" + code);
  }
  if (!chunk.main->body.empty()) finding("instruction hors de la fonction", code);
  if (chunk.procs.size() != 1) finding("pas une seule fonction", code);
  const Proto& fn = *chunk.procs[0];
  if (fn.body.size() != 1 || fn.body[0]->kind != skReturn || fn.body[0]->exprs.size() != 1 || !fn.body[0]->exprs[0] ||
      fn.body[0]->exprs[0]->kind != ekStr)
    finding("corps inattendu", code);
  const std::string json = writeJson(toJson(*design), 2);
  ReportDesignP fromString = parseReportCode(std::string(fn.body[0]->exprs[0]->text()));
  if (!fromString || generateReportCode(*fromString) != code) finding("chaîne retournée différente", code);
  ReportDesignP back = parseReportCode(code);
  if (!back) finding("relu comme rien", code);
  if (generateReportCode(*back) != code) finding("dessin changé", code);
  if (writeJson(toJson(*back), 2) != json) finding("JSON changé", code);
  return 0;
}
