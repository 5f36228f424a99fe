#include "llm/llm_commun.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/errors.h"
#include "base/text.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/json.h"
#include "llm/errors.h"
#include "llm/inflate.h"
#include "llm/llm_objets/tokeniseur.h"
#include "llm/quant/quantize.h"

namespace varno {

Ref<Classe> newClasse(std::string_view name) {
  Ref<Classe> c(new Classe);
  c->name = std::string(name);
  c->methods = newLib();
  // An indexed part from the start: a property read first misses in the
  // method table, and a miss in an indexed part is one probe, where a
  // small part is scanned whole.
  c->methods->reserveKeys(kLinearSlots + 1);
  return c;
}

void getter(Classe& cls, std::string_view name, PropertyGetter f) {
  const std::string k = cle(name);
  auto [it, added] = cls.getters.insert_or_assign(k, std::move(f));
  if (!added) return;
  if (!cls.getterIndex) cls.getterIndex = newLTable();
  // A constant key: the compiler takes the same object for the property
  // names it reads in the source, so a read finds it by address.
  hset(*cls.getterIndex, constStrV(k), intV(int64_t(cls.getterList.size())));
  cls.getterList.push_back(&it->second);
}

void setter(Classe& cls, std::string_view name, PropertySetter f) { cls.setters[cle(name)] = std::move(f); }

namespace {
// True when cle(s) is s itself: ASCII only, no lower-case letter. Keys
// written in the source reach __index already in that form.
bool llmKeyNormal(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z')) return false;
  return true;
}
}  // namespace

namespace {
// llmClasseChamp past the property names met by address: the key's text
// looked up, then its normal form (a method first, as always).
[[gnu::noinline]] Value llmClasseChampTexte(Interp& ctx, const Classe& c, const Value& self, const Value& key) {
  const bool onBox = self.kind == vkUser && self.u;
  Value pos;
  std::string_view k = key.str();
  if (const int64_t slot = c.getterIndex && c.getterIndex->hp ? c.getterIndex->findStrKey(key.s) : -1; slot >= 0) {
    pos = c.getterIndex->valAt(size_t(slot));
  } else if (!llmKeyNormal(k)) {
    const std::string folded = cle(k);
    Value method = rawGetStr(*c.methods, folded);
    if (!method.isNil()) return method;  // methods win over properties
    if (c.getterIndex) pos = rawGetStr(*c.getterIndex, folded);
  }
  if (pos.kind != vkInt || !onBox) return Value();
  return (*c.getterList[size_t(pos.i)])(ctx, *self.u);
}

// obj[key] on a box of the class `data` points at, once the key as given
// names no method: a method by cle(key), else the value of the property's
// getter, else nil. The interpreter calls it directly after its own probe
// of the method table (LFunc::indexFn).
Value llmClasseChamp(Interp& ctx, const void* data, const Value& self, const Value& key) {
  const Classe& c = *static_cast<const Classe*>(data);
  if (key.kind != vkStr) return Value();
  // A property's name as stored first (the usual read: the source's key is
  // that very string, met by address in the few names of the class): its
  // getter is called straight from there. A key found there is in normal
  // form already.
  if (const LTable* gi = c.getterIndex.get(); gi && gi->hp) {
    const HashEntry* e = gi->hp->entries();
    for (uint32_t i = 0, n = gi->hp->used; i < n; ++i)
      if (e[i].key.s == key.s && e[i].key.kind == vkStr) {
        if (self.kind != vkUser || !self.u) return Value();
        return (*c.getterList[size_t(e[i].val.i)])(ctx, *self.u);
      }
  }
  return llmClasseChampTexte(ctx, c, self, key);
}

// The whole lookup, for explicit calls of the __index native: first the
// method under the key as given (the key string of the source is usually
// the very one stored in the method table).
Value llmClasseIndex(Interp& ctx, const Classe& c, const Value& self, const Value& key) {
  if (key.kind == vkStr) {
    const int64_t slot = c.methods->findStrKey(key.s);
    if (slot >= 0 && !c.methods->valAt(size_t(slot)).isNil()) return c.methods->valAt(size_t(slot));
  }
  return llmClasseChamp(ctx, &c, self, key);
}
}  // namespace

Ref<LTable> construireMeta(Classe& cls) {
  Ref<LTable> m = newLTable();
  // Both natives share this one reference to the class (the environment of
  // the pair); the class in turn holds the metatable (see ClasseCache).
  auto env = std::make_shared<Ref<Classe>>(&cls);
  Value index = fnV(cls.name + ".index", [env](Interp& ctx, const ValueList& args) -> ValueList {
    return {llmClasseIndex(ctx, **env, arg(args, 1), arg(args, 2))};
  });
  // The same lookup, described to the interpreter so that reads skip the
  // argument and result lists; env (held by the native) keeps cls alive.
  index.f->indexMethods = cls.methods;
  index.f->indexFn = llmClasseChamp;
  index.f->indexData = &cls;
  // The interpreter's own metamethod keys (constant texts): its lookups of
  // __INDEX on every field read and method call then match by address.
  hset(*m, constStrV(cle("__index")), index);
  hset(*m, constStrV(cle("__newindex")),
       fnV(cls.name + ".newindex", [env](Interp& ctx, const ValueList& args) -> ValueList {
         Classe& c = **env;
         const Value& key = arg(args, 2);
         std::string k = key.kind == vkStr ? cle(key.str()) : std::string();
         auto s = c.setters.find(k);
         const Value& self = arg(args, 1);
         if (s == c.setters.end() || self.kind != vkUser || !self.u)
           rtError("propriété « " + asciiLower(k) + " » inconnue ou en lecture seule (" + c.name + ")");
         s->second(ctx, *self.u, arg(args, 3));
         return {};
       }));
  set(*m, "__name", strV(cls.name));
  return m;
}

Ref<LTable> meta(Classe& cls) {
  if (!cls.meta) cls.meta = construireMeta(cls);
  return cls.meta;
}

Value enveloppe(Classe& cls, HostObject* box) {
  box->typeName = cls.name;
  box->meta = meta(cls);
  return userV(box);
}

ClasseCache::~ClasseCache() {
  if (!cls_) return;
  // Dropping the metatable first: boxes still alive keep it (and through
  // its natives the class); with none left, the table, its natives and
  // then the class are freed here, on the ending thread.
  Ref<LTable> m = std::move(cls_->meta);
  m = nullptr;
  cls_ = nullptr;
}

Classe& ClasseCache::get(Ref<Classe> (*build)()) {
  if (!cls_) cls_ = build();
  return *cls_;
}

namespace {
// The engine's kinds carry their own plain name; the check runs from the
// most derived kinds down to the shared families.
template <class K>
const char* llmKindName(const std::exception& e) {
  return dynamic_cast<const K*>(&e) ? K::kTypeName : nullptr;
}
}  // namespace

std::string erreurNative(const std::exception& e) {
  std::string text = errorText(e);
  if (!text.empty()) return text;
  for (const char* known :
       {llmKindName<llm::QuantError>(e), llmKindName<llm::GgufError>(e), llmKindName<llm::ModelError>(e),
        llmKindName<llm::ChatError>(e), llmKindName<llm::InflateError>(e)})
    if (known) return known;
  if (dynamic_cast<const ValueError*>(&e)) return "ValueError";
  if (dynamic_cast<const IOError*>(&e)) return "IOError";
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // A name that does not demangle is still shown without its mangling
  // marks' worst: the raw form is only a last resort.
  std::string name = status == 0 && plain ? plain.get() : mangled;
  // The bare class name: "varno::train::ShapeError" shows as "ShapeError".
  size_t cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

bool has(const LTable* t, std::string_view key) { return t && !rawGetStr(*t, cle(key)).isNil(); }

// ---------------------------------------------------------------------------
// Lists

std::vector<Value> listItems(const Value& v) {
  std::vector<Value> out;
  if (v.kind != vkTable) return out;
  int64_t n = rawLen(*v.t);
  out.reserve(size_t(n));
  for (int64_t i = 1; i <= n; ++i) out.push_back(rawGetInt(*v.t, i));
  return out;
}

std::vector<std::string> toStrings(Interp& ctx, const Value& v) {
  std::vector<std::string> out;
  if (v.isNil()) return out;
  if (v.kind != vkTable) {
    out.push_back(tostr(ctx, v));
    return out;
  }
  for (const Value& item : listItems(v)) out.push_back(tostr(ctx, item));
  return out;
}

std::vector<int64_t> toInts(std::string_view fname, const Value& v) {
  std::vector<int64_t> out;
  const std::string bad = std::string(fname) + " : liste d'entiers attendue";
  bool ok = false;
  switch (v.kind) {
    case vkNil: return out;
    case vkInt:
    case vkNum: {
      int64_t x = toInteger(v, ok);
      if (!ok) rtError(bad);
      out.push_back(x);
      return out;
    }
    case vkTable:
      for (const Value& item : listItems(v)) {
        int64_t x = toInteger(item, ok);
        if (!ok) rtError(bad);
        out.push_back(x);
      }
      return out;
    default: rtError(bad + ", " + typeName(v) + " reçu");
  }
}

std::vector<float> toFloats(std::string_view fname, const Value& v) {
  std::vector<float> out;
  const std::string bad = std::string(fname) + " : liste de nombres attendue";
  bool ok = false;
  switch (v.kind) {
    case vkNil: return out;
    case vkInt:
    case vkNum: out.push_back(float(toFloat(v, ok))); return out;
    case vkTable:
      for (const Value& item : listItems(v)) {
        double x = toFloat(item, ok);
        if (!ok) rtError(bad);
        out.push_back(float(x));
      }
      return out;
    default: rtError(bad + ", " + typeName(v) + " reçu");
  }
}

namespace {
template <class T, class F>
Value llmListOf(const std::vector<T>& items, F make) {
  Ref<LTable> t = newLTable(int64_t(items.size()));
  int64_t k = 0;
  for (const T& x : items) rawSet(*t, intV(++k), make(x));  // a nil item stays a hole
  return tableV(std::move(t));
}
}  // namespace

Value stringsV(const std::vector<std::string>& items) {
  return llmListOf(items, [](const std::string& s) { return strV(s); });
}
Value intsV(const std::vector<int64_t>& items) {
  return llmListOf(items, [](int64_t x) { return intV(x); });
}
Value floatsV(const std::vector<float>& items) {
  return llmListOf(items, [](float x) { return numV(double(x)); });
}
Value listV(const std::vector<Value>& items) {
  return llmListOf(items, [](const Value& x) { return x; });
}

Value jsonV(const JsonNode* node) { return node ? fromJsonNode(*node, false) : Value(); }

// ---------------------------------------------------------------------------
// Options

namespace {

// A script name as compared: the six ASCII blanks trimmed at both ends,
// ASCII letters lowered (a non-ASCII capital stays as written).
std::string llmNomCompare(std::string_view name) { return asciiLower(stripAsciiBlanks(name)); }

}  // namespace

llm::TokenizerRef checkTok(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  return checkUser<TokenizerBox>(ctx, args, i, fname, "tokeniseur").tok;
}

llm::SamplingParams versEchantillonnage(const llm::SamplingParams& base, const Value& v) {
  llm::SamplingParams p = base;
  const LTable* t = asTable(v);
  if (!t) return p;
  if (truthy(field(t, "glouton"))) p = llm::greedySampling();
  p.temperature = optField(t, "temperature", p.temperature);
  p.topK = optField(t, "topk", p.topK);
  p.topP = optField(t, "topp", p.topP);
  p.minP = optField(t, "minp", p.minP);
  p.repeatPenalty = optField(t, "repetition", p.repeatPenalty);
  p.repeatLastN = optField(t, "fenetre", p.repeatLastN);
  p.presencePenalty = optField(t, "presence", p.presencePenalty);
  p.frequencyPenalty = optField(t, "frequence", p.frequencyPenalty);
  p.seed = optField(t, "graine", p.seed);
  const LTable* bias = asTable(field(t, "biais"));
  if (!bias) return p;
  auto addBias = [&p](const Value& key, const Value& val) {
    bool okKey = false, okVal = false;
    const int64_t id = toInteger(key, okKey);
    const double b = toFloat(val, okVal);
    if (okKey && okVal) p.logitBias[id] = b;
  };
  for (size_t i = 0; i < bias->arr.size(); ++i) addBias(intV(int64_t(i + 1)), bias->arr[i]);
  for (size_t i = 0; i < bias->slotCount(); ++i) {
    const Value& key = bias->keyAt(i);
    const Value& val = bias->valAt(i);
    if (key.isNil() || val.isNil()) continue;  // a removed slot
    addBias(key, val);
  }
  return p;
}

Value echantillonnageV(const llm::SamplingParams& p) {
  Ref<LTable> t = newLTable();
  set(*t, "temperature", numV(p.temperature));
  set(*t, "topk", intV(p.topK));
  set(*t, "topp", numV(p.topP));
  set(*t, "minp", numV(p.minP));
  set(*t, "repetition", numV(p.repeatPenalty));
  set(*t, "fenetre", intV(p.repeatLastN));
  set(*t, "presence", numV(p.presencePenalty));
  set(*t, "frequence", numV(p.frequencyPenalty));
  set(*t, "graine", intV(p.seed));
  Ref<LTable> bias = newLTable();
  for (const auto& [id, b] : p.logitBias) rawSet(*bias, intV(id), numV(b));
  set(*t, "biais", tableV(std::move(bias)));
  return tableV(std::move(t));
}

llm::ChatTemplate gabaritDe(std::string_view name, const llm::Tokenizer* tok) {
  const std::string n = llmNomCompare(name);
  if (n.empty() || n == "auto") return tok ? llm::detectTemplate(*tok) : llm::ChatTemplate::autoDetect;
  static constexpr std::pair<std::string_view, llm::ChatTemplate> kNames[] = {
      {"llama3", llm::ChatTemplate::llama3},   {"chatml", llm::ChatTemplate::chatml},
      {"mistral", llm::ChatTemplate::mistral}, {"llama2", llm::ChatTemplate::llama2},
      {"gemma", llm::ChatTemplate::gemma},     {"phi3", llm::ChatTemplate::phi3},
      {"raw", llm::ChatTemplate::raw}};
  for (const auto& [text, t] : kNames)
    if (n == text) return t;
  rtError("gabarit inconnu : « " + std::string(name) + " » (auto, llama3, chatml, mistral, llama2, gemma, phi3, raw)");
}

llm::ChatRole roleDe(std::string_view name) {
  const std::string n = llmNomCompare(name);
  if (n == "system" || n == "systeme" || n == "système") return llm::ChatRole::system;
  if (n == "user" || n == "utilisateur" || n == "vous") return llm::ChatRole::user;
  if (n == "assistant" || n == "ia" || n == "modele" || n == "modèle") return llm::ChatRole::assistant;
  rtError("rôle inconnu : « " + std::string(name) + " » (systeme, utilisateur, assistant)");
}

Value messageV(const llm::ChatMessage& m) {
  Ref<LTable> t = newLTable();
  set(*t, "role", strV(llm::chatRoleName(m.role)));
  set(*t, "contenu", strV(m.content));
  return tableV(std::move(t));
}

std::vector<llm::ChatMessage> versMessages(Interp&, const Value& v) {
  std::vector<llm::ChatMessage> out;
  for (const Value& item : listItems(v)) {
    const LTable* m = asTable(item);
    if (!m) rtError("message attendu : {role = ..., contenu = ...}");
    if (has(m, "question")) {
      out.push_back({llm::ChatRole::user, optField(m, "question", "")});
      if (has(m, "reponse")) out.push_back({llm::ChatRole::assistant, optField(m, "reponse", "")});
      continue;
    }
    llm::ChatMessage msg;
    msg.role = roleDe(optField(m, "role", "user"));
    msg.content = has(m, "contenu") ? optField(m, "contenu", "") : optField(m, "content", "");
    out.push_back(std::move(msg));
  }
  return out;
}

std::string nomType(llm::GgmlType t) {
  std::string name = llm::ggmlTypeName(t);
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "gt") == 0) {
      ++i;
      continue;
    }
    out += asciiLowerChar(name[i]);
  }
  return out;
}

llm::GgmlType typeDe(std::string_view name) {
  try {
    return llm::parseGgmlType(llmNomCompare(name));
  } catch (const llm::QuantError&) {
    rtError("type de poids inconnu : « " + std::string(name) +
            " » (f32, f16, bf16, q8_0, q6_k, q5_k, q5_0, q5_1, q4_k, q4_0, q4_1...)");
  }
}

namespace {
struct RngBox : ModuleState {
  RandomState state = RandomState::seeded(2024);
};
}  // namespace

RandomState& rngDe(Interp& ctx) {
  std::shared_ptr<ModuleState>& slot = ctx.ext["llm.rng"];
  if (!slot) slot = std::make_shared<RngBox>();
  return static_cast<RngBox&>(*slot).state;
}

std::string fmtNum(int decimals, double x) {
  if (decimals < 0) decimals = 0;
  if (decimals > 32) decimals = 32;
  // Large magnitudes print every integral digit: size the buffer first.
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, x);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, x);
  return out;
}

void ecrire(Interp& ctx, const std::string& text) {
  if (ctx.writeOut) {
    ctx.writeOut(text + "\n");
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace varno
