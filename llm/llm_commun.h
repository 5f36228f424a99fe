// Script classes for native objects, and the small conversions shared by
// the packages that hand such objects to programs (language models,
// tensors, training, images, drawing, audio).
//
// A package describes each kind of object once per thread as a `Classe`:
// its methods (an LTable filled with `fn`), its property readers and
// writers. `enveloppe` gives a box (a HostObject holding the native object)
// the class's metatable and turns it into a script value:
//
//   struct SonBox : HostObject { Ref<Son> son; };
//   Ref<Classe> creerClasseSon() {
//     Ref<Classe> c = newClasse("son");
//     fn(*c->methods, "jouer", jouer);
//     getter(*c, "duree", [](Interp&, HostObject& o) { ... });
//     return c;
//   }
//   Value sonV(Ref<Son> s) {
//     static thread_local ClasseCache cache;
//     auto* box = new SonBox;           // count 0: enveloppe takes the
//     box->son = std::move(s);          // value's reference
//     return enveloppe(cache.get(creerClasseSon), box);
//   }
//
// Invariants:
//  - A class belongs to one thread: its tables are read and written only
//    there, so nothing here takes a lock. Counts are atomic like every
//    Shared count.
//  - The metatable's two natives hold the class and the class holds the
//    metatable. That cycle is what keeps them alive while boxes exist; the
//    thread's ClasseCache breaks it when the thread ends (the class drops
//    its metatable), so the last box to go frees the whole group.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/random.h"
#include "lang/api.h"
#include "lang/core.h"
#include "lang/interp.h"
#include "llm/conversation/generation.h"
#include "llm/conversation/templates.h"
#include "llm/model/model.h"
#include "llm/quant/formats.h"
#include "llm/sampler.h"
#include "llm/tokenizer/vocab.h"

namespace varno {
struct JsonNode;
}

namespace varno {

// Reads a property of a boxed object; may raise script errors.
using PropertyGetter = std::function<Value(Interp&, HostObject&)>;
// Writes a property of a boxed object; may raise script errors (a type
// check on the assigned value).
using PropertySetter = std::function<void(Interp&, HostObject&, const Value&)>;

// Lets the property tables be searched with the key's own text, without
// a copy, on every field read.
struct ClasseKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class F>
using ClasseProps = std::unordered_map<std::string, F, ClasseKeyHash, std::equal_to<>>;

struct Classe : Shared {
  std::string name;  // as scripts see it; also every box's type name
  Ref<LTable> methods;
  ClasseProps<PropertyGetter> getters;  // by cle(name)
  // The same getters for field reads: cle(name) -> position in getterList,
  // so that a key string of the source is found as the method table finds
  // it (the map's nodes never move, so the pointers stay valid).
  Ref<LTable> getterIndex;
  std::vector<const PropertyGetter*> getterList;
  ClasseProps<PropertySetter> setters;  // by cle(name)
  Ref<LTable> meta;                     // built on first use by meta(cls)
};

Ref<Classe> newClasse(std::string_view name);
// Registers (or replaces) the reader of a property. A writable property
// has both a getter and a setter.
void getter(Classe& cls, std::string_view name, PropertyGetter f);
void setter(Classe& cls, std::string_view name, PropertySetter f);
// A new metatable { __INDEX, __NEWINDEX, __NAME } for the class; its two
// natives share one counted reference to cls. Only meta() calls it.
Ref<LTable> construireMeta(Classe& cls);
// The class's metatable, built on the first call and kept in cls.meta. A
// class may add entries (operators, __TOSTRING) to the table it returns.
Ref<LTable> meta(Classe& cls);
// Gives the box the class's type name and metatable and returns a vkUser
// value holding a new reference to it. A box fresh from `new` has a count
// of zero, so the value is then its only owner.
Value enveloppe(Classe& cls, HostObject* box);

// One thread's slot for one class: filled on the first get() of the
// thread by `build`, reused afterwards. If `build` raises, the slot stays
// empty and the error goes to the caller. Declare it `static thread_local`.
class ClasseCache {
 public:
  ClasseCache() = default;
  ClasseCache(const ClasseCache&) = delete;
  ClasseCache& operator=(const ClasseCache&) = delete;
  // Breaks the class/metatable cycle: the class lets its metatable go, so
  // the group lives only as long as the boxes that still use it.
  ~ClasseCache();
  Classe& get(Ref<Classe> (*build)());
  // The class when this thread built it, else null (for tests).
  Classe* peek() const { return cls_.get(); }

 private:
  Ref<Classe> cls_;
};

// The text of a native failure: its message, or the name of its type when
// the message is empty.
std::string erreurNative(const std::exception& e);
// Runs the native work of a built-in: language errors and stop requests
// pass unchanged, any other failure becomes the script error
// prefix + erreurNative(failure).
template <class F>
auto nativeGuarded(std::string_view prefix, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const VarnoError&) {
    throw;
  } catch (const VarnoStop&) {
    throw;
  } catch (const std::exception& e) {
    rtError(std::string(prefix) + erreurNative(e));
  }
}
// True when t holds a non-nil value under cle(key) (raw, no metamethods).
bool has(const LTable* t, std::string_view key);

// ---------------------------------------------------------------------------
// Lists between scripts and native code. A list is a table whose array part
// (keys 1..n) holds the items. Errors name the built-in `fname`.

// The values under 1..rawLen(t) of a table, read raw; empty for any other
// value.
std::vector<Value> listItems(const Value& v);
// nil: empty; a table: tostr of each item; anything else: its tostr alone.
std::vector<std::string> toStrings(Interp& ctx, const Value& v);
// nil: empty; one integer or integral number: one item; a table: each
// item through toInteger. Else fname + " : liste d'entiers attendue".
std::vector<int64_t> toInts(std::string_view fname, const Value& v);
// nil: empty; one number: one item; a table: each item through toFloat,
// narrowed to float32. Else fname + " : liste de nombres attendue".
std::vector<float> toFloats(std::string_view fname, const Value& v);

Value stringsV(const std::vector<std::string>& items);
Value intsV(const std::vector<int64_t>& items);
Value floatsV(const std::vector<float>& items);
Value listV(const std::vector<Value>& items);
// nil for no node; else the node's script value with object keys kept as
// written (not upper-cased).
Value jsonV(const JsonNode* node);

// ---------------------------------------------------------------------------
// Options shared by the packages. Names given by scripts are compared after
// trimming the six ASCII blanks and lowering ASCII letters; messages quote
// the name as the script gave it.

// The tokenizer of argument i ("tokeniseur" object), with a new reference.
llm::TokenizerRef checkTok(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname);

// base overridden by a sampling table (glouton, temperature, topk, topp,
// minp, repetition, fenetre, presence, frequence, graine, biais); values
// that do not convert are ignored, so it never fails. A non-table gives base.
llm::SamplingParams versEchantillonnage(const llm::SamplingParams& base, const Value& v);
// The ten written keys of the sampling table; "biais" is always a table.
Value echantillonnageV(const llm::SamplingParams& p);
// A template name; "" and "auto" give the tokenizer's detected template, or
// autoDetect without one. Else "gabarit inconnu : « name » (...)".
llm::ChatTemplate gabaritDe(std::string_view name, const llm::Tokenizer* tok);
// A role name (French or English); else "rôle inconnu : « name » (...)".
llm::ChatRole roleDe(std::string_view name);
// {role = "user"|"system"|"assistant", contenu = text}.
Value messageV(const llm::ChatMessage& m);
// A list of message tables ({role, contenu|content} or {question,
// reponse}); a non-table gives no messages.
std::vector<llm::ChatMessage> versMessages(Interp& ctx, const Value& v);
// "q4_k", "bf16", "f32": the type's name without "gt", in lower case; ""
// for an unnamed value.
std::string nomType(llm::GgmlType t);
// The weight type a script names; "type de poids inconnu : « name » (...)".
llm::GgmlType typeDe(std::string_view name);

// The interpreter's own generator for random tensors, made on first use
// from the seed 2024 and kept in ctx.ext["llm.rng"]; draws advance it in
// place.
RandomState& rngDe(Interp& ctx);
// x with exactly `decimals` digits after a '.' (decimals clamped to 0..32).
std::string fmtNum(int decimals, double x);
// One line of output: to the interpreter's output hook when set, else to
// standard output.
void ecrire(Interp& ctx, const std::string& text);

// ---------------------------------------------------------------------------
// Generating calls: the model objects' liveness, streaming, replies and the
// one protocol that every call running the engine outside the interpreter
// lock follows.
//
// Invariants:
//  - `inFlight` counts (model, context, conversation) change only under the
//    interpreter lock: raised after the checks and before `leave`, lowered
//    after `enter`. A model whose count is above zero is never unmapped:
//    closing it marks it closed and leaves the unmap to the last call out.
//  - A context or conversation serves one call outside the lock at a time;
//    a second one, or a call that would change its history meanwhile, is
//    refused instead of racing on its cache.

// The box of a `modele` object.
struct ModelBox : HostObject {
  llm::InferenceModelRef model;
  bool closed = false;
  int64_t inFlight = 0;       // guarded calls using the model outside the lock
  bool unmapPending = false;  // closed while such calls ran
};

// Marks the model closed (for good) and unmaps it now, or when the last
// call that uses it ends. Never waits; a second call does nothing.
void fermerModele(ModelBox& b);
// The model of argument 1 ("modèle" object); "modèle fermé" once closed.
ModelBox& checkModele(Interp& ctx, const ValueList& args, std::string_view fname);
// Refuses the object of a closed model: "le modèle de cette conversation a
// été fermé". A null box is accepted.
void ouvert(const ModelBox* m);
// Refuses a change to an object that a call outside the lock is using:
// "<fname> : contexte occupé par un autre fil".
void libre(int64_t inFlight, std::string_view fname);

// The streaming argument: an options table (its `flux` field as the
// procedure) or a callable; anything else gives neither.
struct StreamArg {
  const LTable* options = nullptr;
  Value procedure;
};
StreamArg fluxDe(const ValueList& args, int64_t i);
// The per-piece callback: the stop flag alone without a procedure, else
// the procedure called under the lock with each piece. Never empty.
llm::StreamCallback rappelFlux(Interp& ctx, const Value& procedure);
// An output format name; "format inconnu : « name » (...)".
llm::OutputFormat formatDe(std::string_view name);
// base overridden by maxtokens, echantillonnage and arrets of opts; the
// callback is left as base has it.
llm::GenerateOptions optionsGen(Interp& ctx, const LTable* opts, const llm::GenerateOptions& base);
// JSON as the llm package hands it out: object keys upper-cased, so that
// r.json.nom reads as written.
Value jsonMajV(const JsonNode* node);
// The reply table of a turn; prints, concatenates and adds as its texte.
Value reponseV(const llm::GenerationResult& r);
// True when t is a reply table made on any thread.
bool estReponse(const LTable& t);
// Cuts the history back to its first n messages.
void gardeHistorique(llm::Chat& chat, size_t n);

// One call of `travail` outside the interpreter lock, after the caller's
// checks: marks the model and the object (either may be null) in flight,
// leaves, runs, enters whatever happened, unmarks (unmapping a model closed
// meanwhile), maps a native failure to "fname : text" (script errors and
// stops pass unchanged), then honours a stop request. On any failure
// `retour`, when given, runs before the error goes on: it rolls back what
// the call had begun.
void appelLong(Interp& ctx, std::string_view fname, ModelBox* model, int64_t* inFlight,
               const std::function<void()>& travail, const std::function<void()>& retour = {});
// Language errors and stops pass; any other failure of work becomes
// fname + " : " + its text. For calls that keep the lock.
void garde(std::string_view fname, const std::function<void()>& work);

}  // namespace varno
