#include "llm/llm_commun.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/text.h"
#include "lang/errors.h"
#include "lang/interp.h"

namespace varno {

Ref<Classe> newClasse(std::string_view name) {
  Ref<Classe> c(new Classe);
  c->name = std::string(name);
  c->methods = newLib();
  return c;
}

void getter(Classe& cls, std::string_view name, PropertyGetter f) { cls.getters[cle(name)] = std::move(f); }

void setter(Classe& cls, std::string_view name, PropertySetter f) { cls.setters[cle(name)] = std::move(f); }

Ref<LTable> construireMeta(Classe& cls) {
  Ref<LTable> m = newLTable();
  // Both natives share this one reference to the class (the environment of
  // the pair); the class in turn holds the metatable (see ClasseCache).
  auto env = std::make_shared<Ref<Classe>>(&cls);
  set(*m, "__index", fnV(cls.name + ".index", [env](Interp& ctx, const ValueList& args) -> ValueList {
    Classe& c = **env;
    const Value& key = arg(args, 2);
    if (key.kind != vkStr) return {Value()};
    std::string k = cle(key.str());
    Value method = rawGetStr(*c.methods, k);
    if (!method.isNil()) return {method};  // methods win over properties
    auto g = c.getters.find(k);
    const Value& self = arg(args, 1);
    if (g == c.getters.end() || self.kind != vkUser || !self.u) return {Value()};
    return {g->second(ctx, *self.u)};
  }));
  set(*m, "__newindex", fnV(cls.name + ".newindex", [env](Interp& ctx, const ValueList& args) -> ValueList {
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

std::string erreurNative(const std::exception& e) {
  std::string text = errorText(e);
  if (!text.empty()) return text;
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && plain ? plain.get() : mangled;
  // The bare class name: "varno::llm::GgufError" shows as "GgufError".
  size_t cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

const LTable* optsArg(const ValueList& args, int64_t n) {
  if (n < 1 || n > int64_t(args.size())) return nullptr;
  return asTable(args[size_t(n - 1)]);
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

}  // namespace varno
