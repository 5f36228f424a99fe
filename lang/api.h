// The package registry and the native-function toolkit: how packages are
// registered and opened, how native functions read and check their
// arguments (native objects are handed to programs by the classes of
// native_class.h).
//
// Writing a package: one row per function (name, documentation, function),
// registered by the opener and documented from the same rows:
//   static ValueList saluer(Interp& ctx, const ValueList& args) {
//     std::string nom = checkStr(ctx, args, 1, "saluer");
//     return {strV("bonjour " + nom)};
//   }
//   constexpr NativeDef kPkgFns[] = {
//       {"saluer", "pkg.saluer(nom)", "Dit bonjour.", saluer},
//   };
//   static Value openPkg(Interp& ctx) {
//     auto lib = newLib();
//     fns(*lib, kPkgFns);
//     return tableV(lib);
//   }
//   void initPkg() {  // called once by start-up
//     registerPackage({"pkg", "Un paquet", false, openPkg, [] { return docs("pkg", {kPkgFns}); }});
//   }
//
// Everything that touches script values runs with the interpreter lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/text.h"
#include "lang/core.h"

namespace varno {

// ---------------------------------------------------------------------------
// Package registry

// One documented function or method, derived from its signature text.
// `owner` is the head before its last ":" (a method) or "." ("" for a global
// built-in); `name` is what follows it (the whole head when there is no
// owner).
//
// Every field views text that lives as long as the process: the package
// name and the documentation pairs are literals of the packages' rows.
// The studio's index and its answers copy entries by the hundred (some 650
// in all); views make each copy a few words instead of five allocated
// strings.
struct DocEntry {
  std::string_view name;
  std::string_view owner;
  bool isMethod = false;
  std::string_view signature;
  std::string_view description;
  std::string_view package;
};

// A package's documentation entries, as a read-only list. Made either
// from the entries themselves or by a function called on the first read:
// every package registers at start-up, and few programs ever read an entry
// (the studio, varno.documentation, the reference), so the packages hand
// over the function that makes theirs. Copies share the entries; the first
// read from any thread makes them once.
class DocList {
 public:
  using Builder = std::vector<DocEntry> (*)();

  DocList() = default;
  DocList(std::vector<DocEntry> entries);
  DocList(Builder build);
  // A lambda without captures, as packages write their builder.
  template <class F>
  requires std::is_convertible_v<F, Builder> DocList(F build) : DocList(Builder(build)) {}

  const std::vector<DocEntry>& entries() const;
  size_t size() const { return entries().size(); }
  bool empty() const { return entries().empty(); }
  const DocEntry& operator[](size_t i) const { return entries()[i]; }
  std::vector<DocEntry>::const_iterator begin() const { return entries().begin(); }
  std::vector<DocEntry>::const_iterator end() const { return entries().end(); }

 private:
  struct State;
  std::shared_ptr<State> state_;  // null: no entries
};

// Builds a package for one interpreter; normally returns its function table.
using PackageOpener = Value (*)(Interp&);

// A package as its module registers it. `name` is lower case without accents.
struct PackageDef {
  std::string name;
  std::string title;
  bool autoOpen = false;
  PackageOpener opener = nullptr;
  DocList docs;
};

// Appends the record to the process-wide registry. Only called during
// start-up, before any interpreter exists; no duplicate check.
void registerPackage(PackageDef def);

// A package function or method as a plain function (a lambda without
// captures converts to one).
using NativeProc = ValueList (*)(Interp&, const ValueList&);

// One function or method of a package, written once: the name it is
// registered under in its table, its documentation pair (signature and
// description; "" when it is not documented) and its function. A row
// without function documents a value or a form of the parser (es.sortie,
// sisinon) and registers nothing. Rows are made at compile time, and a
// documented row whose signature names another function (the head before
// "(" or "{", after its last ":" or else its last ".", compared without
// case) does not compile.
struct NativeDef {
  std::string_view name;
  std::string_view signature;
  std::string_view description;
  NativeProc fn = nullptr;
  // Set instead of fn for a function that always gives exactly one result
  // (see LFunc::single); fns registers either form.
  NativeFn1 single = nullptr;

  consteval NativeDef(std::string_view n, std::string_view sig, std::string_view desc, NativeProc f = nullptr)
      : name(n), signature(sig), description(desc), fn(f) {
    if (!sig.empty() && !signatureNames(sig, n)) throw "la signature nomme une autre fonction";
  }
  consteval NativeDef(std::string_view n, std::string_view sig, std::string_view desc, NativeFn1 f)
      : name(n), signature(sig), description(desc), single(f) {
    if (!sig.empty() && !signatureNames(sig, n)) throw "la signature nomme une autre fonction";
  }

 private:
  static constexpr bool signatureNames(std::string_view sig, std::string_view n) {
    std::string_view head = sig.substr(0, sig.find_first_of("({"));
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    size_t cut = head.rfind(':');
    if (cut == std::string_view::npos) cut = head.rfind('.');
    if (cut != std::string_view::npos) head.remove_prefix(cut + 1);
    if (head.size() != n.size()) return false;
    for (size_t i = 0; i < n.size(); ++i)
      if (asciiLowerChar(head[i]) != asciiLowerChar(n[i])) return false;
    return true;
  }
};

// Documentation of the documented rows of each table in turn (usually the
// package's functions, then each object type's methods), in row order.
// `package` and the rows' texts must live as long as the process (literals):
// the entries view them.
std::vector<DocEntry> docs(std::string_view package, std::span<const std::span<const NativeDef>> tables);
std::vector<DocEntry> docs(std::string_view package, std::initializer_list<std::span<const NativeDef>> tables);
// One entry per (signature, description) pair of `strings`; an odd last
// string is ignored.
std::vector<DocEntry> docs(std::string_view package, const char* const* strings, size_t count);
// The registry and every package's documentation, in registration order.
// The registry is complete once start-up has run and never changes after
// it, so the reference stays valid and reads need no lock.
const std::vector<PackageDef>& packages();
std::vector<DocEntry> allDocs();
// The package's value for this interpreter, opened on first use and cached
// in ctx.loaded under the ASCII lower-case name; nil for an unknown name.
// An opener returning nil is recorded as vrai.
Value openPackage(Interp& ctx, std::string_view name);
// Installs the package resolver and opens the auto-open packages: `base`
// fills the built-ins, the others become globals (ES, SYSTEME).
void openGlobals(Interp& ctx);

// ---------------------------------------------------------------------------
// Tables of functions. Names are keys written as identifiers, so they are
// upper-cased (`cle`); writes are raw and replace an existing key in place.

Ref<LTable> newLib();
// Stores a native function under cle(name); the function keeps `name` as
// written (shown in tracebacks).
void fn(LTable& t, std::string_view name, NativeFn f);
// The same for a function that always gives exactly one result: script
// calls reach it without a result list.
void fn1(LTable& t, std::string_view name, NativeFn1 f);
// Stores the function of every row that has one, in row order, as fn does.
void fns(LTable& t, std::span<const NativeDef> rows);
void set(LTable& t, std::string_view name, const Value& v);
Value get(const LTable& t, std::string_view name);
// As get, but nil when there is no table.
Value field(const LTable* t, std::string_view name);
// A new table holding each (name, value) pair, stored by `set` in order.
Value record(const std::vector<std::pair<std::string, Value>>& pairs);
// A new list of the strings, keys 1..n.
Value toV(const std::vector<std::string>& items);
// The table a value holds, or null: for "table or nothing" arguments such
// as a trailing options table.
inline const LTable* asTable(const Value& v) { return v.kind == vkTable ? v.t : nullptr; }

// ---------------------------------------------------------------------------
// Arguments. Positions count from 1; a position outside the list reads as
// nil, so an absent argument and an explicit nil are alike. A failed check
// raises "argument n°N invalide pour « fname » (detail)" and never returns.

// Inline, as every native reads its arguments through them: the usual
// case (an argument that is there, an integer for checkInt) is a test.
extern const Value kNoArgument;  // nil
inline const Value& arg(const ValueList& args, int64_t pos) {
  if (pos < 1 || pos > int64_t(args.size())) return kNoArgument;
  return args[size_t(pos - 1)];
}
// The table at pos when that argument is a table (a trailing options
// table); null otherwise. Never raises.
inline const LTable* optsArg(const ValueList& args, int64_t pos) { return asTable(arg(args, pos)); }
int64_t checkIntSlow(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname);
inline int64_t checkInt(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname) {
  const Value& v = arg(args, pos);
  if (v.kind == vkInt) return v.i;
  return checkIntSlow(ctx, args, pos, fname);
}
double checkNum(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname);
// Booleans and numbers give their raw text; tables and objects go through
// tostr (__TOSTRING); nil and functions are refused.
std::string checkStr(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname);
// A file or folder name: a text, or a number as its digits. Unlike
// checkStr, booleans, tables and objects are refused too: their display
// text ("vrai", "table: 0x...") would silently name a file nobody meant.
std::string checkPath(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname);
// A table only: an object is refused.
LTable& checkTable(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname);
// Any callable value (function, or table/object with __CALL); returned as is.
Value checkFunc(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname);
// Nil or absent gives the default; any other value is checked in full.
int64_t optInt(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, int64_t def);
double optNum(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, double def);
std::string optStr(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, std::string def);
std::string optPath(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, std::string def);
// Nil or absent gives the default, a boolean its value, anything else vrai.
bool optBool(const ValueList& args, int64_t pos, bool def);

// Named options of an options table (null: no table), read under the
// upper-cased name. Never raise: a value of the wrong kind gives the default.
std::string optField(const LTable* opts, std::string_view name, const std::string& def);
std::string optField(const LTable* opts, std::string_view name, const char* def);
bool optField(const LTable* opts, std::string_view name, bool def);
double optField(const LTable* opts, std::string_view name, double def);
int64_t optField(const LTable* opts, std::string_view name, int64_t def);
int64_t optField(const LTable* opts, std::string_view name, int def);

// Raises "argument n°pos invalide pour « fname » (detail)".
[[noreturn]] void argError(int64_t pos, std::string_view fname, std::string_view detail);
// Raises the message; typed so that a native function can `return fail(...)`.
[[noreturn]] ValueList fail(const std::string& message);

// ---------------------------------------------------------------------------
// Resources held until the interpreter ends. A package that hands out
// something the program may never close (a file, a socket, a connection, a
// cursor, a child thread) registers what closes it; shutdown runs the
// closers in registration order and drops their errors. When the program
// closes the resource itself, the package takes its closer back out, so
// that a program running for days does not pile up closers of resources
// long closed. `resource` is the key: the address of the object the closer
// holds (null for a closer that stays to the end).

void addCloser(Interp& ctx, const void* resource, std::function<void()> close);
// Takes out, without running it, the closer last registered for
// `resource`; false when there is none (already dropped, or registered by
// another interpreter).
bool dropCloser(Interp& ctx, const void* resource);

// ---------------------------------------------------------------------------
// Host objects: the classes that hand them to programs are in
// native_class.h; every method starts with checkUser on argument 1.

// The object of argument `pos` when it is a T or derived from T. Otherwise
// (missing, not an object, another class) raises with the detail
// typeWord + " attendu (appelez la méthode avec « : »)", the usual mistake
// being a method called with "." so that the object is not passed.
template <class T>
T& checkUserSlow(const ValueList& args, int64_t pos, std::string_view fname, std::string_view typeWord) {
  const Value& v = arg(args, pos);
  if (v.kind == vkUser && v.u)
    if (T* obj = dynamic_cast<T*>(v.u)) return *obj;
  argError(pos, fname, std::string(typeWord) + " attendu (appelez la méthode avec « : »)");
}
// Inline, as every method call passes here: the object's exact class is a
// type comparison; a derived class (the walk of a cast through the class
// tree) and the error are checkUserSlow.
template <class T>
[[gnu::always_inline]] inline T& checkUser(Interp&, const ValueList& args, int64_t pos, std::string_view fname,
                                           std::string_view typeWord) {
  const Value& v = arg(args, pos);
  if (v.kind == vkUser && v.u && typeid(*v.u) == typeid(T)) [[likely]]
    return static_cast<T&>(*v.u);
  return checkUserSlow<T>(args, pos, fname, typeWord);
}

}  // namespace varno
