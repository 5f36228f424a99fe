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
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "lang/api.h"
#include "lang/core.h"
#include "lang/interp.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/conversation/generation.h"
#include "llm/model/model.h"
#include "llm/script/conversions.h"

namespace varno {
struct JsonNode;

// The box of a `modele` object.
struct ModelBox : HostObject {
  llm::InferenceModelRef model;
  bool closed = false;
  int64_t inFlight = 0;       // guarded calls using the model outside the lock
  bool unmapPending = false;  // closed while such calls ran
};

// Marks the model closed (for good) and unmaps it now, or when the last
// call that uses it ends. Never waits; a second call does nothing.
void closeModel(ModelBox& b);
// The model of argument 1 ("modèle" object); "modèle fermé" once closed.
ModelBox& checkModel(Interp& ctx, const ValueList& args, std::string_view fname);
// Refuses the object of a closed model: "le modèle de cette conversation a
// été fermé". A null box is accepted.
void requireOpenModel(const ModelBox* m);
// Refuses a change to an object that a call outside the lock is using:
// "<fname> : contexte occupé par un autre fil".
void requireIdle(int64_t inFlight, std::string_view fname);

// The streaming argument: an options table (its `flux` field as the
// procedure) or a callable; anything else gives neither.
struct StreamArg {
  const LTable* options = nullptr;
  Value procedure;
};
StreamArg streamArgOf(const ValueList& args, int64_t i);
// The per-piece callback: the stop flag alone without a procedure, else
// the procedure called under the lock with each piece. Never empty.
llm::StreamCallback streamCallback(Interp& ctx, const Value& procedure);
// An output format name; "format inconnu : « name » (...)".
llm::OutputFormat outputFormatOf(std::string_view name);
// base overridden by maxtokens, echantillonnage and arrets of opts; the
// callback is left as base has it.
llm::GenerateOptions generateOptions(Interp& ctx, const LTable* opts, const llm::GenerateOptions& base);
// JSON as the llm package hands it out: object keys upper-cased, so that
// r.json.nom reads as written.
Value jsonUpperV(const JsonNode* node);
// The reply table of a turn; prints, concatenates and adds as its texte.
Value replyV(const llm::GenerationResult& r);
// Cuts the history back to its first n messages.
void keepHistory(llm::Chat& chat, size_t n);

// One call of `travail` outside the interpreter lock, after the caller's
// checks: marks the model and the object (either may be null) in flight,
// leaves, runs, enters whatever happened, unmarks (unmapping a model closed
// meanwhile), maps a native failure to "fname : text" (script errors and
// stops pass unchanged), then honours a stop request. On any failure
// `retour`, when given, runs before the error goes on: it rolls back what
// the call had begun.
void runOutsideLock(Interp& ctx, std::string_view fname, ModelBox* model, int64_t* inFlight,
                    const std::function<void()>& travail, const std::function<void()>& retour = {});
// Language errors and stops pass; any other failure of work becomes
// fname + " : " + its text. For calls that keep the lock.
void guardNative(std::string_view fname, const std::function<void()>& work);

}  // namespace varno
