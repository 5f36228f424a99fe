// Generating calls shared by the llm package's objects: liveness checks,
// streaming, reply tables and the protocol of calls outside the lock.
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "lang/json.h"
#include "lang/number_text.h"
#include "llm/script/calls.h"
#include "llm/model/lora.h"

namespace varno {

void closeModel(ModelBox& b) {
  if (b.closed) return;
  b.closed = true;
  if (b.inFlight > 0)
    b.unmapPending = true;
  else
    llm::close(*b.model);
}

ModelBox& checkModel(Interp& ctx, const ValueList& args, std::string_view fname) {
  ModelBox& b = checkUser<ModelBox>(ctx, args, 1, fname, "modèle");
  if (b.closed) rtError("modèle fermé");
  return b;
}

void requireOpenModel(const ModelBox* m) {
  if (m && m->closed) rtError("le modèle de cette conversation a été fermé");
}

void requireIdle(int64_t inFlight, std::string_view fname) {
  if (inFlight > 0) rtError(std::string(fname) + " : contexte occupé par un autre fil");
}

// ---------------------------------------------------------------------------
// Streaming

StreamArg streamArgOf(const ValueList& args, int64_t i) {
  StreamArg r;
  const Value& v = arg(args, i);
  if (v.kind == vkTable) {
    r.options = v.t;
    r.procedure = field(v.t, "flux");
  } else if (!v.isNil() && callable(v)) {
    r.procedure = v;
  }
  return r;
}

namespace {

// What both callbacks of one call share; released with the last of them.
struct LlmStreamEnv {
  Ref<Interp> interp;
  Value procedure;
};

}  // namespace

llm::StreamCallback streamCallback(Interp& ctx, const Value& procedure) {
  auto env = std::make_shared<LlmStreamEnv>();
  env->interp = Ref<Interp>(&ctx);
  env->procedure = procedure;
  if (procedure.isNil()) return [env](std::string_view) { return !stopRequested(*env->interp); };
  return [env](std::string_view piece) {
    Interp& ip = *env->interp;
    if (stopRequested(ip)) return false;
    // The lock goes back whatever the procedure did; its error ends the
    // generation and reaches the method unchanged.
    WithLock held(ip);
    ValueList res = call(ip, env->procedure, ValueList{strV(piece)});
    return res.empty() || res[0].kind != vkBool || res[0].b;
  };
}

llm::OutputFormat outputFormatOf(std::string_view name) {
  using F = llm::OutputFormat;
  const std::string n = asciiLower(stripAsciiBlanks(name));
  if (n.empty() || n == "texte" || n == "text") return F::texte;
  if (n == "markdown" || n == "md") return F::markdown;
  if (n == "json") return F::json;
  if (n == "image" || n == "svg") return F::image;
  if (n == "audio" || n == "son" || n == "wav") return F::audio;
  if (n == "fichier" || n == "file") return F::fichier;
  rtError("format inconnu : « " + std::string(name) + " » (texte, markdown, json, image, audio, fichier)");
}

llm::GenerateOptions generateOptions(Interp& ctx, const LTable* opts, const llm::GenerateOptions& base) {
  llm::GenerateOptions o = base;
  if (!opts) return o;
  o.maxTokens = optField(opts, "maxtokens", o.maxTokens);
  const Value ech = field(opts, "echantillonnage");
  if (!ech.isNil()) o.sampling = toSampling(o.sampling, ech);
  const Value arrets = field(opts, "arrets");
  if (!arrets.isNil()) o.stops = toStrings(ctx, arrets);
  return o;
}

Value jsonUpperV(const JsonNode* node) { return node ? fromJsonNode(*node, true) : Value(); }

// ---------------------------------------------------------------------------
// Reply tables

namespace {

ValueList llmReponseTexte(Interp& ctx, const ValueList& args);
ValueList llmReponseConcat(Interp& ctx, const ValueList& args);

// A reply's metatable is recognised by its __TOSTRING native, the same
// function on every thread, so a reply shown on another thread than the
// one that made it still prints its texte instead of calling itself.
bool llmEstReponseMeta(const LTable& meta) {
  const Value f = rawGetStr(meta, "__TOSTRING");
  if (f.kind != vkFunc || !f.f->native) return false;
  const NativeProc* p = f.f->nfn.target<NativeProc>();
  return p && *p == &llmReponseTexte;
}

std::string llmReplyText(Interp& ctx, const Value& v) {
  if (v.kind == vkTable && v.t->meta && llmEstReponseMeta(*v.t->meta)) {
    const Value t = rawGetStr(*v.t, "TEXTE");
    return t.isNil() ? std::string() : rawToString(t);
  }
  return tostr(ctx, v);
}

ValueList llmReponseTexte(Interp& ctx, const ValueList& args) {
  if (args.empty()) return {Value()};
  return {strV(llmReplyText(ctx, args[0]))};
}

ValueList llmReponseConcat(Interp& ctx, const ValueList& args) {
  return {strV(llmReplyText(ctx, arg(args, 1)) + llmReplyText(ctx, arg(args, 2)))};
}

const Ref<LTable>& llmReponseMeta() {
  static thread_local Ref<LTable> meta;
  if (!meta) {
    meta = newLib();
    set(*meta, "__tostring", fnV("reponse.texte", NativeProc(&llmReponseTexte)));
    set(*meta, "__concat", fnV("reponse.concat", NativeProc(&llmReponseConcat)));
    set(*meta, "__add", fnV("reponse.add", NativeProc(&llmReponseConcat)));
  }
  return meta;
}

}  // namespace

Value replyV(const llm::GenerationResult& r) {
  Ref<LTable> t = newLib();
  set(*t, "texte", strV(r.text));
  set(*t, "brut", strV(r.raw));
  set(*t, "fichiers", stringsV(r.files));
  set(*t, "json", r.json ? jsonUpperV(&*r.json) : Value());
  set(*t, "tokensprompt", intV(r.promptTokens));
  set(*t, "tokensgeneres", intV(r.generatedTokens));
  set(*t, "arret", strV(llm::stopReasonName(r.stopReason)));
  set(*t, "secondes", numV(r.seconds));
  set(*t, "vitesse", numV(r.tokensPerSecond));
  t->meta = llmReponseMeta();
  return tableV(std::move(t));
}

void keepHistory(llm::Chat& chat, size_t n) {
  if (chat.messages.size() > n) chat.messages.resize(n);
}

// ---------------------------------------------------------------------------
// The protocol

void guardNative(std::string_view fname, const std::function<void()>& work) {
  nativeGuarded(std::string(fname) + " : ", work);
}

namespace {

// Marks a model and an object (either may be null) in use by a call outside
// the lock for the life of the mark. The mark ends with the lock held again
// (runUnlocked has taken it back by then), and a model closed meanwhile is
// unmapped then.
class InFlight {
 public:
  InFlight(ModelBox* model, int64_t* count) : model_(model), count_(count) {
    if (model_) ++model_->inFlight;
    if (count_) ++*count_;
  }
  ~InFlight() {
    if (count_) --*count_;
    if (model_ && --model_->inFlight == 0 && model_->unmapPending) {
      model_->unmapPending = false;
      llm::close(*model_->model);
    }
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  ModelBox* model_;
  int64_t* count_;
};

}  // namespace

void runOutsideLock(Interp& ctx, std::string_view fname, ModelBox* model, int64_t* inFlight,
                    const std::function<void()>& travail, const std::function<void()>& retour) {
  if (inFlight) requireIdle(*inFlight, fname);
  // Held until the end: another task may drop the last script reference
  // to the model object while the lock is released.
  Ref<ModelBox> keep(model);
  try {
    {
      InFlight mark(model, inFlight);
      runUnlocked(ctx, fname, travail, nativeErrorText);
    }
    checkStop(ctx);
  } catch (...) {
    if (retour) retour();
    throw;
  }
}

}  // namespace varno
