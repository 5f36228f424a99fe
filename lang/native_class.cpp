#include "lang/native_class.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/errors.h"
#include "base/kb_assert.h"
#include "base/text.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/table_walk.h"

namespace varno {

Ref<NativeClass> newNativeClass(std::string_view name) {
  Ref<NativeClass> c(new NativeClass);
  c->name = std::string(name);
  c->methods = newLib();
  // An indexed part from the start: a property read first misses in the
  // method table, and a miss in an indexed part is one probe, where a
  // small part is scanned whole.
  c->methods->reserveKeys(kLinearSlots + 1);
  return c;
}

void getter(NativeClass& cls, std::string_view name, PropertyGetter f) {
  const std::string k = cle(name);
  auto [it, added] = cls.getters.insert_or_assign(k, std::move(f));
  if (!added) {
    // Another reader now: whatever the former one promised is void, and
    // the call sites that hold its plain function find their caches stale
    // (one that holds the map's reader sees the new one there).
    PlainGetter& plain = cls.plainList[size_t(rawGetStr(*cls.getterIndex, k).i)];
    if (plain) {
      plain = nullptr;
      detail::watchedChanged();
    }
    return;
  }
  if (!cls.getterIndex) cls.getterIndex = newLTable();
  // A constant key: the compiler takes the same object for the property
  // names it reads in the source, so a read finds it by address.
  hset(*cls.getterIndex, constStrV(k), intV(int64_t(cls.getterList.size())));
  cls.getterList.push_back(&it->second);
  cls.plainList.push_back(nullptr);
  // One position per property: the index, the getters and the plain ones agree.
  KB_ASSERT(cls.getterList.size() == cls.getters.size() && cls.plainList.size() == cls.getterList.size());
}

void plainGetter(NativeClass& cls, std::string_view name, PlainGetter f) {
  getter(cls, name, [f](Interp&, HostObject& o) { return f(o); });
  cls.plainList[size_t(rawGetStr(*cls.getterIndex, cle(name)).i)] = f;
}

void setter(NativeClass& cls, std::string_view name, PropertySetter f) { cls.setters[cle(name)] = std::move(f); }

namespace {
// True when cle(s) is s itself: ASCII only, no lower-case letter. Keys
// written in the source reach __index already in that form.
bool keyInNormalForm(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z')) return false;
  return true;
}
}  // namespace

namespace {
// classField past the property names met by address: the key's text
// looked up, then its normal form (a method first, as always).
[[gnu::noinline]] Value classFieldByText(Interp& ctx, const NativeClass& c, const Value& self, const Value& key) {
  const bool onBox = self.kind == vkUser && self.u;
  Value pos;
  std::string_view k = key.str();
  if (const int64_t slot = c.getterIndex && c.getterIndex->hp ? c.getterIndex->findStrKey(key.s) : -1; slot >= 0) {
    pos = c.getterIndex->valAt(size_t(slot));
  } else if (!keyInNormalForm(k)) {
    const std::string folded = cle(k);
    Value method = rawGetStr(*c.methods, folded);
    if (!method.isNil()) return method;  // methods win over properties
    if (c.getterIndex) pos = rawGetStr(*c.getterIndex, folded);
  }
  if (pos.kind != vkInt || !onBox) return Value();
  KB_ASSERT(pos.i >= 0 && size_t(pos.i) < c.getterList.size());
  return (*c.getterList[size_t(pos.i)])(ctx, *self.u);
}

// classField for a class with kinds or an index fallback: the box's kind's
// methods, the class's, both under the key as given, then the fallback.
[[gnu::noinline]] Value openClassField(Interp& ctx, const NativeClass& c, const Value& self, const Value& key) {
  if (key.kind != vkStr || self.kind != vkUser || !self.u) return Value();
  if (c.kindMethods)
    if (const LTable* own = c.kindMethods(*self.u)) {
      Value m = rawGet(*own, key);
      if (!m.isNil()) return m;
    }
  Value m = rawGet(*c.methods, key);
  if (!m.isNil()) return m;
  return c.indexFallback ? c.indexFallback(ctx, *self.u, key) : Value();
}

// obj[key] on a box of the class `data` points at, once the key as given
// names no method: a method by cle(key), else the value of the property's
// getter, else nil. The interpreter calls it directly after its own probe
// of the method table (LFunc::indexFn).
Value classField(Interp& ctx, const void* data, const Value& self, const Value& key) {
  const NativeClass& c = *static_cast<const NativeClass*>(data);
  if (c.kindMethods || c.indexFallback) return openClassField(ctx, c, self, key);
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
  return classFieldByText(ctx, c, self, key);
}

// The whole lookup, for explicit calls of the __index native: first the
// method under the key as given (the key string of the source is usually
// the very one stored in the method table).
Value classIndex(Interp& ctx, const NativeClass& c, const Value& self, const Value& key) {
  if (key.kind == vkStr && !c.kindMethods) {
    const int64_t slot = c.methods->findStrKey(key.s);
    if (slot >= 0 && !c.methods->valAt(size_t(slot)).isNil()) return c.methods->valAt(size_t(slot));
  }
  return classField(ctx, &c, self, key);
}
}  // namespace

const PropertyGetter* addressedGetter(const LFunc& h, const Value& key, LTable*& index, PlainGetter& plain) {
  if (h.indexFn != classField || key.kind != vkStr) return nullptr;
  const NativeClass& c = *static_cast<const NativeClass*>(h.indexData);
  if (c.kindMethods || c.indexFallback) return nullptr;
  // The same search as classField's first one.
  LTable* gi = c.getterIndex.get();
  if (!gi || !gi->hp) return nullptr;
  const HashEntry* e = gi->hp->entries();
  for (uint32_t i = 0, n = gi->hp->used; i < n; ++i)
    if (e[i].key.s == key.s && e[i].key.kind == vkStr && e[i].val.kind == vkInt) {
      index = gi;
      plain = c.plainList[size_t(e[i].val.i)];
      return c.getterList[size_t(e[i].val.i)];
    }
  return nullptr;
}

Ref<LTable> buildMeta(NativeClass& cls) {
  Ref<LTable> m = newLTable();
  if (cls.methodsOnly) {
    set(*m, "__index", tableV(cls.methods));  // none: no __INDEX at all
    set(*m, "__name", strV(cls.name));
    return m;
  }
  // Both natives share this one reference to the class (the environment of
  // the pair); the class in turn holds the metatable (see NativeClassCache).
  auto env = std::make_shared<Ref<NativeClass>>(&cls);
  Value index = fnV(cls.name + ".index", [env](Interp& ctx, const ValueList& args) -> ValueList {
    return {classIndex(ctx, **env, arg(args, 1), arg(args, 2))};
  });
  // The same lookup, described to the interpreter so that reads skip the
  // argument and result lists; env (held by the native) keeps cls alive.
  if (!cls.kindMethods) index.f->indexMethods = cls.methods;
  index.f->indexFn = classField;
  index.f->indexData = &cls;
  // The interpreter's own metamethod keys (constant texts): its lookups of
  // __INDEX on every field read and method call then match by address.
  hset(*m, constStrV(cle("__index")), index);
  hset(*m, constStrV(cle("__newindex")),
       fnV(cls.name + ".newindex", [env](Interp& ctx, const ValueList& args) -> ValueList {
         NativeClass& c = **env;
         const Value& key = arg(args, 2);
         std::string k = key.kind == vkStr ? cle(key.str()) : std::string();
         auto s = c.setters.find(k);
         const Value& self = arg(args, 1);
         const bool onBox = self.kind == vkUser && self.u;
         if (s == c.setters.end() && onBox && c.newIndexFallback) {
           c.newIndexFallback(ctx, *self.u, key, arg(args, 3));
           return {};
         }
         if (s == c.setters.end() || !onBox)
           rtError("propriété « " + asciiLower(k) + " » inconnue ou en lecture seule (" + c.name + ")");
         s->second(ctx, *self.u, arg(args, 3));
         return {};
       }));
  set(*m, "__name", strV(cls.name));
  return m;
}

Ref<LTable> meta(NativeClass& cls) {
  if (!cls.meta) cls.meta = buildMeta(cls);
  return cls.meta;
}

Value wrapBox(NativeClass& cls, HostObject* box) {
  box->typeName = cls.name;
  box->meta = meta(cls);
  return userV(box);
}

Ref<LTable> userMeta(Interp& ctx, std::string_view type, const Ref<LTable>& methods) {
  std::string key = "meta:";
  key += type;
  Value found = rawGetStr(*ctx.registry, key);
  if (found.kind == vkTable) return Ref<LTable>(found.t);
  Ref<NativeClass> cls(new NativeClass);
  cls->name = std::string(type);
  cls->methods = methods;
  cls->methodsOnly = true;
  Ref<LTable> m = meta(*cls);
  rawSet(*ctx.registry, strV(key), tableV(m));
  return m;
}

Value wrap(Interp& ctx, HostObject* obj, std::string_view type, const Ref<LTable>& methods) {
  obj->typeName = type;
  obj->meta = userMeta(ctx, type, methods);
  return userV(obj);
}

NativeClassCache::~NativeClassCache() {
  if (!cls_) return;
  // Dropping the metatable first: boxes still alive keep it (and through
  // its natives the class); with none left, the table, its natives and
  // then the class are freed here, on the ending thread.
  Ref<LTable> m = std::move(cls_->meta);
  m = nullptr;
  cls_ = nullptr;
}

NativeClass& NativeClassCache::get(Ref<NativeClass> (*build)()) {
  if (!cls_) cls_ = build();
  return *cls_;
}

std::string nativeErrorText(const std::exception& e) {
  std::string text = errorText(e);
  if (!text.empty()) return text;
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

}  // namespace varno
