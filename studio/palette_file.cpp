// Reading and appending to the custom palette file.

#include "studio/palette_file.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "base/file_replace.h"
#include "base/json_tree.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_model.h"

namespace varno {

namespace {

const char kFileName[] = "kbvarno_palette.json";
const char kStar[] = "\u2605";

// Also false when stat fails for another reason, such as a folder that may not be searched.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // An empty file sets the fail bit on ss, not on in, so it yields an empty text rather than
  // nothing.
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// The file's array, or nothing when it cannot be read or parsed or holds
// something else.
std::optional<JsonNode> readArray(const std::string& path) {
  std::optional<std::string> text = readAll(path);
  if (!text) return std::nullopt;
  try {
    JsonNode doc = parseJson(*text);
    if (doc.kind != JsonNode::Kind::Array) return std::nullopt;
    return doc;
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// A value of another type counts as absent: a "default" written as the number 5 gives the
// fallback, while "5" is kept.
std::string textOr(const JsonNode& obj, std::string_view key, std::string fallback) {
  const JsonNode* v = obj.find(key);
  return v && v->kind == JsonNode::Kind::String ? v->s : fallback;
}

// The words are matched exactly, case included; "string" and any unknown word become text.
PropKind kindOfWord(const std::string& w) {
  if (w == "int" || w == "entier") return pkInt;
  if (w == "float" || w == "nombre") return pkNum;
  if (w == "bool" || w == "logique") return pkBool;
  if (w == "color" || w == "couleur") return pkColor;
  if (w == "list" || w == "liste") return pkList;
  return pkText;
}

// The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be negative
// and pass for control characters.
bool hasControlByte(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The first UTF-8 character of the text (a lone byte when it is broken).
std::string firstCharacter(const std::string& s) {
  if (s.empty()) return kStar;
  auto b = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so "é" takes two bytes. A
  // cut-off sequence or a wrong continuation byte falls back to one.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (len > s.size()) len = 1;
  for (size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) len = 1;
  return s.substr(0, len);
}

}  // namespace

std::string customPalettePath(const std::string& folder) {
  return folder.empty() ? std::string(kFileName) : folder + "/" + kFileName;
}

void loadCustomPalette(const std::string& folder) {
  initPalette();
  const std::string path = customPalettePath(folder);
  if (!exists(path)) return;
  std::optional<JsonNode> doc = readArray(path);
  if (!doc) return;
  // Bases are resolved among the built-ins and the kinds read before.
  std::vector<PaletteEntry> list = paletteEntries();
  // Marks where the user kinds begin, since they are appended to the same list.
  const size_t builtIns = list.size();
  for (const JsonNode& el : doc->items) {
    if (el.kind != JsonNode::Kind::Object) continue;  // no usable kind
    PaletteEntry e;
    e.kind = textOr(el, "kind", "");
    e.base = textOr(el, "base", "etiquette");
    e.ctor = textOr(el, "ctor", "");
    e.category = textOr(el, "category", "Personnalis\u00e9s");
    e.letter = textOr(el, "letter", kStar);
    // One bad element is dropped by itself; the rest of the array still loads.
    if (e.kind.empty() || e.kind == "fenetre" || !isIdent(e.kind) || hasControlByte(e.ctor)) continue;
    // Resolved before e joins the list, so a kind can build on an earlier one in the file but not
    // on itself or a later one. The view is used at once and not kept past push_back, which may
    // reallocate the list.
    KindView base = resolveKindIn(list, e.base);
    e.container = base.entry->container;
    if (const JsonNode* props = el.find("props"); props && props->kind == JsonNode::Kind::Array) {
      for (const JsonNode& p : props->items) {
        if (p.kind != JsonNode::Kind::Object) {
          // A malformed property still takes a nameless place, so the later ones keep their
          // positions.
          e.props.push_back(prop("", pkText));
          continue;
        }
        e.props.push_back(
            prop(textOr(p, "name", ""), kindOfWord(textOr(p, "type", "string")), textOr(p, "default", "")));
      }
    }
    list.push_back(std::move(e));
  }
  // Moves only the tail after the built-ins; the list is not used again.
  setUserEntries(std::vector<PaletteEntry>(std::make_move_iterator(list.begin() + long(builtIns)),
                                           std::make_move_iterator(list.end())));
}

bool addCustomEntry(const std::string& folder, const std::string& kind, const std::string& base,
                    const std::string& ctor) {
  const std::string path = customPalettePath(folder);
  // A missing file counts as an empty array, so the first kind added creates it.
  JsonNode doc = JsonNode::array();
  if (exists(path)) {
    std::optional<JsonNode> read = readArray(path);
    // Leaves before any write, which is what keeps an unparsable file as the user left it.
    if (!read) return false;
    doc = std::move(*read);
  }
  JsonNode el = JsonNode::object();
  el.members = {{"kind", JsonNode::string(kind)},
                {"base", JsonNode::string(base)},
                {"ctor", JsonNode::string(ctor)},
                {"category", JsonNode::string("Personnalis\u00e9s")},
                {"letter", JsonNode::string(firstCharacter(kind))},
                {"props", JsonNode::array()}};
  // Goes last, so its base may be any kind already in the file.
  doc.items.push_back(std::move(el));
  if (!replaceFile(path, writeJson(doc, 2))) return false;
  // Reloads only after the file was replaced, so a failed write does not touch the catalogue.
  loadCustomPalette(folder);
  return true;
}

}  // namespace varno
