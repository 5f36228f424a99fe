#include "reports/design_file.h"

#include "reports/design_props.h"
#include "reports/design_reader.h"

namespace varno {

namespace {

// A name as it may stand in a comment line: bytes below 0x20 and 0x7F as
// blanks (only a line feed ends an "&&" comment, but a carriage return
// would end the line in an editor), and a blank between two "[" so that
// the first "[[" of the file stays the one that opens the JSON.
std::string commentSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '[' && !out.empty() && out.back() == '[') out += ' ';
    out += (c < 0x20 || c == 0x7F) ? ' ' : ch;
  }
  return out;
}

// reportProc of the name with every byte outside ASCII letters, digits
// and "_" written "_": the same as reportProc for a valid name, and an
// identifier for any other.
std::string procIdentifier(std::string_view name) {
  std::string out = "ETAT_";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c & ~0x20);
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      out += ch;
    else
      out += '_';
  }
  return out;
}

// Inside the long bracket: "]]" can only stand in a JSON string, where
// "\u005D" reads back as "]".
std::string closeProof(const std::string& json) {
  std::string out;
  out.reserve(json.size() + 16);
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == ']' && i + 1 < json.size() && json[i + 1] == ']') {
      out += "]\\u005D";
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

const JsonNode* member(const JsonNode& obj, std::string_view key, JsonNode::Kind kind) {
  const JsonNode* n = obj.find(key);
  return n && n->kind == kind ? n : nullptr;
}

std::string stringOr(const JsonNode& obj, std::string_view key, const char* fallback) {
  const JsonNode* n = member(obj, key, JsonNode::Kind::String);
  return n ? n->s : std::string(fallback);
}

double numberOr(const JsonNode& obj, std::string_view key, double fallback) {
  const JsonNode* n = obj.find(key);
  if (!n) return fallback;
  if (n->kind == JsonNode::Kind::Double) return n->d;
  if (n->kind == JsonNode::Kind::Int) return double(n->i);
  return fallback;
}

// An element that is no object reads as an object without members.
const JsonNode& asObject(const JsonNode& n) {
  static const JsonNode empty = JsonNode::object();
  return n.kind == JsonNode::Kind::Object ? n : empty;
}

void addItem(ReportBand& band, const char* kind, const char* name, double x, double y, double w, double h,
             std::initializer_list<std::pair<const char*, const char*>> props) {
  ReportItemP it = newItem(kind, name, x, y, w, h);
  for (const auto& [k, v] : props) setProp(*it, k, v);
  band.items.push_back(std::move(it));
}

}  // namespace

JsonNode propsJson(const PropList& props) {
  JsonNode obj = JsonNode::object();
  obj.members.reserve(props.size());
  // Keys are unique in a property list: appended without a search.
  for (const auto& [k, v] : props) obj.members.emplace_back(k, JsonNode::string(v));
  return obj;
}

JsonNode toJson(const ReportDesign& design) {
  JsonNode top = JsonNode::object();
  top.members.emplace_back("etat", JsonNode::string(design.name));
  top.members.emplace_back("props", propsJson(design.props));
  JsonNode zones = JsonNode::array();
  zones.items.reserve(design.bands.size());
  for (const ReportBandP& b : design.bands) {
    JsonNode band = JsonNode::object();
    band.members.emplace_back("name", JsonNode::string(b->name));
    band.members.emplace_back("height", JsonNode::number(b->height));
    band.members.emplace_back("props", propsJson(b->props));
    JsonNode items = JsonNode::array();
    items.items.reserve(b->items.size());
    for (const ReportItemP& it : b->items) {
      JsonNode item = JsonNode::object();
      item.members.emplace_back("kind", JsonNode::string(it->kind));
      item.members.emplace_back("name", JsonNode::string(it->name));
      item.members.emplace_back("x", JsonNode::number(it->x));
      item.members.emplace_back("y", JsonNode::number(it->y));
      item.members.emplace_back("w", JsonNode::number(it->w));
      item.members.emplace_back("h", JsonNode::number(it->h));
      item.members.emplace_back("props", propsJson(it->props));
      items.items.push_back(std::move(item));
    }
    band.members.emplace_back("items", std::move(items));
    zones.items.push_back(std::move(band));
  }
  top.members.emplace_back("zones", std::move(zones));
  return top;
}

std::string generateReportCode(const ReportDesign& design) {
  const std::string name = commentSafe(design.name);
  std::string bands;
  for (size_t k = 0; k < design.bands.size(); ++k) {
    if (k) bands += ", ";
    bands += design.bands[k]->name;
  }
  // Joined first, then made safe: two band names ending and starting with
  // "[" must not meet as "[[" either.
  bands = commentSafe(bands);
  // Measures in plain decimals ("100.0", never "1e+02"): the file is read
  // and compared by people as well as by the reader.
  const std::string json = closeProof(writeJson(toJson(design), 2, {.doubles = JsonDoubles::Plain}));
  std::string out;
  out.reserve(json.size() + 512);
  out += "&& État « " + name + " » - généré par l'éditeur d'états de kbvarno+.\n";
  out += "&& Régénéré à chaque modification dans l'éditeur : modifiez le dessin là-bas, pas ce fichier.\n";
  out += "&&   r = rapport.debut(\"" + name + ".pdf\")\n";
  out += "&&   r.ajoute(\"zone\", {variable = valeur, ...})       zones de l'état : " + bands + "\n";
  out += "&&   r.fin()                                         écrit le PDF\n";
  out += "\n";
  out += "fonction " + procIdentifier(design.name) + "()\n";
  out += "retourner [[\n";
  out += json;
  out += "\n]]\nfinfonction\n";
  return out;
}

std::string reportProc(std::string_view name) {
  std::string out = "ETAT_";
  out += name;
  for (size_t i = 5; i < out.size(); ++i)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] & ~0x20);
  return out;
}

std::string reportFileName(std::string_view name) { return "etat_" + std::string(name) + ".prg"; }

ReportDesignP parseReportCode(std::string_view text) {
  std::string_view json = text;
  const size_t open = text.find("[[");
  const size_t close = text.rfind("]]");
  if (open != std::string_view::npos && close != std::string_view::npos && open + 2 <= close)
    json = text.substr(open + 2, close - open - 2);
  // Straight into the design: the same result as fromJson of the tree,
  // without the tree's memory.
  return readDesignJson(json);
}

PropList readProps(const JsonNode* node) {
  PropList out;
  if (!node || node->kind != JsonNode::Kind::Object) return out;
  out.reserve(node->members.size());
  for (const auto& [k, v] : node->members) out.emplace_back(k, v.kind == JsonNode::Kind::String ? v.s : writeJson(v));
  return out;
}

ReportDesignP fromJson(const JsonNode& root) {
  const JsonNode& tree = asObject(root);
  ReportDesignP design = newDesign(stringOr(tree, "etat", "etat"));
  design->props = readProps(tree.find("props"));
  const JsonNode* zones = member(tree, "zones", JsonNode::Kind::Array);
  if (!zones) return design;
  design->bands.reserve(zones->items.size());
  for (const JsonNode& z : zones->items) {
    const JsonNode& zone = asObject(z);
    ReportBandP band = newBand(stringOr(zone, "name", "zone"), numberOr(zone, "height", 10));
    band->props = readProps(zone.find("props"));
    if (const JsonNode* items = member(zone, "items", JsonNode::Kind::Array)) {
      band->items.reserve(items->items.size());
      for (const JsonNode& i : items->items) {
        const JsonNode& o = asObject(i);
        ReportItemP item = newItem(stringOr(o, "kind", "texte"), stringOr(o, "name", "element"), numberOr(o, "x", 0),
                                   numberOr(o, "y", 0), numberOr(o, "w", 20), numberOr(o, "h", 5));
        item->props = readProps(o.find("props"));
        band->items.push_back(std::move(item));
      }
    }
    design->bands.push_back(std::move(band));
  }
  return design;
}

ReportDesignP newReport(std::string name) {
  ReportDesignP d = newDesign(std::move(name));
  const double W = bandWidth(*d);

  ReportBandP entete = newBand("entete", 22);
  addItem(*entete, "texte", "titre", 0, 2, 0.6 * W, 10, {{"texte", "{titre}"}, {"taille", "16"}, {"gras", "true"}});
  addItem(*entete, "texte", "date", 0.6 * W, 4, 0.4 * W, 6, {{"texte", "Le {date}"}, {"alignement", "droite"}});
  addItem(*entete, "ligne", "trait", 0, 18, W, 0, {{"epaisseur", "1"}});

  ReportBandP ligne = newBand("ligne", 7);
  addItem(*ligne, "texte", "libelle", 0, 1, 0.7 * W, 5, {{"texte", "{libelle}"}});
  addItem(*ligne, "texte", "valeur", 0.7 * W, 1, 0.3 * W, 5, {{"texte", "{valeur}"}, {"alignement", "droite"}});

  ReportBandP pied = newBand("pied", 10);
  addItem(*pied, "ligne", "trait", 0, 1, W, 0, {{"couleur", "#888888"}});
  addItem(*pied, "texte", "page", 0.5 * W, 3, 0.5 * W, 5,
          {{"texte", "Page {page} / {nombre de page}"}, {"alignement", "droite"}, {"taille", "8"}});

  d->bands = {entete, ligne, pied};
  return d;
}

}  // namespace varno
