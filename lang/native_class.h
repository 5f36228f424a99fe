// Script classes for native objects: the one way packages hand native
// objects (models, tensors, images, sounds, connections...) to programs,
// and the guard that turns a native failure into a script error.
//
// A package describes each kind of object once per thread as a
// `NativeClass`: its methods (an LTable filled with `fn`), its property
// readers and writers. `wrapBox` gives a box (a HostObject holding the
// native object) the class's metatable and turns it into a script value:
//
//   struct SonBox : HostObject { Ref<Son> son; };
//   Ref<NativeClass> buildSoundClass() {
//     Ref<NativeClass> c = newNativeClass("son");
//     fn(*c->methods, "jouer", jouer);
//     getter(*c, "duree", [](Interp&, HostObject& o) { ... });
//     return c;
//   }
//   Value soundV(Ref<Son> s) {
//     static thread_local NativeClassCache cache;
//     auto* box = new SonBox;           // count 0: wrapBox takes the
//     box->son = std::move(s);          // value's reference
//     return wrapBox(cache.get(buildSoundClass), box);
//   }
//
// Objects with methods alone (files, sockets, tasks) take the short road
// of `wrap`: one class per interpreter and type name, see userMeta below.
//
// Objects that come in kinds, each with methods of its own, and whose
// properties are read by open-ended name (the toolkit's controls) give the
// class `kindMethods` and the two fallbacks: a field read then tries the
// box's own kind's methods, then the class's, both under the key as given,
// and hands any other key to `indexFallback`; a write that no setter takes
// goes to `newIndexFallback`.
//
// Property reads go straight from the interpreter's field read to the
// getter (the metatable's __INDEX native describes the class to it), with
// no argument or result list.
//
// Invariants:
//  - A class belongs to one thread, or to one interpreter whose lock then
//    orders every use of it: its tables are read and written only there,
//    so nothing here takes a lock. Counts are atomic like every
//    Shared count.
//  - The metatable's two natives hold the class and the class holds the
//    metatable. That cycle is what keeps them alive while boxes exist; the
//    thread's NativeClassCache breaks it when the thread ends (the class
//    drops its metatable), so the last box to go frees the whole group.
//  - A class of methods alone lives on only as its metatable, a plain
//    table of its interpreter's registry; no native holds the record.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lang/api.h"
#include "lang/core.h"
#include "lang/errors.h"
#include "lang/interp.h"

namespace varno {

// Reads a property of a boxed object; may raise script errors.
using PropertyGetter = std::function<Value(Interp&, HostObject&)>;
// Reads a field of a boxed object that can neither fail nor call anything
// (a size, a count): field reads on a call site that met it call it
// straight, without a frame of its own.
using PlainGetter = Value (*)(const HostObject&);
// Writes a property of a boxed object; may raise script errors (a type
// check on the assigned value).
using PropertySetter = std::function<void(Interp&, HostObject&, const Value&)>;
// The method table of the box's own kind, or null; it must outlive the box.
using KindMethodsFn = const LTable* (*)(const HostObject&);
// Reads obj[key] for a key that names no method, whatever its type.
using IndexFallback = std::function<Value(Interp&, HostObject&, const Value& key)>;
// Writes obj[key] = value when no setter takes the key, whatever its type.
using NewIndexFallback = std::function<void(Interp&, HostObject&, const Value& key, const Value& value)>;

// Lets the property tables be searched with the key's own text, without
// a copy, on every field read.
struct NativeClassKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class F>
using NativeClassProps = std::unordered_map<std::string, F, NativeClassKeyHash, std::equal_to<>>;

struct NativeClass : Shared {
  std::string name;  // as scripts see it; also every box's type name
  Ref<LTable> methods;
  NativeClassProps<PropertyGetter> getters;  // by cle(name)
  // The same getters for field reads: cle(name) -> position in getterList,
  // so that a key string of the source is found as the method table finds
  // it (the map's nodes never move, so the pointers stay valid).
  Ref<LTable> getterIndex;
  std::vector<const PropertyGetter*> getterList;
  std::vector<PlainGetter> plainList;        // beside getterList: null but for plainGetter's
  NativeClassProps<PropertySetter> setters;  // by cle(name)
  Ref<LTable> meta;                          // built on first use by meta(cls)
  // A class of methods alone (see userMeta): its metatable is
  // { __INDEX = methods, __NAME }, so that a field read is the method
  // table's own lookup and a field write is refused as on any object
  // without __NEWINDEX. No native of it holds the class.
  bool methodsOnly = false;
  // Objects in kinds with open-ended properties (see the top of this file).
  // With kindMethods the interpreter no longer probes `methods` itself: the
  // box's kind comes first.
  KindMethodsFn kindMethods = nullptr;
  IndexFallback indexFallback;
  NewIndexFallback newIndexFallback;
};

// The getter a read of the text key on a box reaches through the __INDEX
// handler h once h's method table lacks the key: the property's getter
// when h is a class's handler (buildMeta) of properties alone (no kinds,
// no fallback) and the key is the very string of its property index, else
// null. `index` gets that property index, whose changes make the answer
// stale (the interpreter caches it per call site).
// `plain` gets the property's PlainGetter, or null.
const PropertyGetter* addressedGetter(const LFunc& h, const Value& key, LTable*& index, PlainGetter& plain);

Ref<NativeClass> newNativeClass(std::string_view name);
// Registers (or replaces) the reader of a property. A writable property
// has both a getter and a setter.
void getter(NativeClass& cls, std::string_view name, PropertyGetter f);
// The same for a property that f reads without failing or calling
// anything (see PlainGetter).
void plainGetter(NativeClass& cls, std::string_view name, PlainGetter f);
void setter(NativeClass& cls, std::string_view name, PropertySetter f);
// A new metatable { __INDEX, __NEWINDEX, __NAME } for the class; its two
// natives share one counted reference to cls. A class of methods alone
// gets { __INDEX = methods, __NAME }. Only meta() calls it.
Ref<LTable> buildMeta(NativeClass& cls);
// The class's metatable, built on the first call and kept in cls.meta. A
// class may add entries (operators, __TOSTRING) to the table it returns.
Ref<LTable> meta(NativeClass& cls);
// Gives the box the class's type name and metatable and returns a vkUser
// value holding a new reference to it. A box fresh from `new` has a count
// of zero, so the value is then its only owner.
Value wrapBox(NativeClass& cls, HostObject* box);

// Classes of methods alone, one per interpreter and type name, for objects
// that have no properties (files, sockets, connections, tasks): the
// interpreter keeps each class's metatable in its `registry` under
// "meta:" + type name. An opener calls userMeta once per type;
// constructors hand objects out with wrap; every method starts with
// checkUser on argument 1.

// The interpreter's metatable for the type, made on the first call (later
// calls ignore `methods`).
Ref<LTable> userMeta(Interp& ctx, std::string_view typeName, const Ref<LTable>& methods = nullptr);
// Gives the object its type name and the interpreter's metatable for it;
// returns a vkUser value that holds one more reference to it.
Value wrap(Interp& ctx, HostObject* obj, std::string_view typeName, const Ref<LTable>& methods = nullptr);

// One thread's slot for one class: filled on the first get() of the
// thread by `build`, reused afterwards. If `build` raises, the slot stays
// empty and the error goes to the caller. Declare it `static thread_local`.
class NativeClassCache {
 public:
  NativeClassCache() = default;
  NativeClassCache(const NativeClassCache&) = delete;
  NativeClassCache& operator=(const NativeClassCache&) = delete;
  // Breaks the class/metatable cycle: the class lets its metatable go, so
  // the group lives only as long as the boxes that still use it.
  ~NativeClassCache();
  NativeClass& get(Ref<NativeClass> (*build)());
  // The class when this thread built it, else null (for tests).
  NativeClass* peek() const { return cls_.get(); }

 private:
  Ref<NativeClass> cls_;
};

// The text of a native failure: its message, or when that is empty the
// bare name of its class ("GgufError" for varno::llm::GgufError).
std::string nativeErrorText(const std::exception& e);
// Runs the native work of a built-in: language errors and stop requests
// pass unchanged, any other failure becomes the script error
// prefix + nativeErrorText(failure).
template <class F>
auto nativeGuarded(std::string_view prefix, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const VarnoError&) {
    throw;
  } catch (const VarnoStop&) {
    throw;
  } catch (const std::exception& e) {
    rtError(std::string(prefix) + nativeErrorText(e));
  }
}
// True when t holds a non-nil value under cle(key) (raw, no metamethods).
bool has(const LTable* t, std::string_view key);

}  // namespace varno
