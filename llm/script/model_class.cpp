/*
 * Gives scripts four native classes: the model, a bare inference context, the logits of an
 * evaluation and a sampler. Each method finds its own object in argument 1, checks the rest, then
 * either works at once under the interpreter lock or hands long work to runOutsideLock and wraps
 * the result afterwards. A context holds on to the box of its model, so its methods can tell that
 * the model was closed. Evaluating tokens yields a logits object, which a sampler can then draw
 * from. The in-flight count of a context keeps two calls from using it together, and its readers
 * switch to saved counters meanwhile.
 */
#include "llm/script/model_class.h"

#include <functional>
#include <string>
#include <utility>

#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "llm/script/conversation_class.h"
#include "llm/script/tokenizer_class.h"
#include "llm/model/embeddings.h"
#include "llm/model/inspect.h"
#include "llm/model/lora.h"

namespace varno {

namespace {

// ---------------------------------------------------------------------------
// modele

ValueList modConversation(Interp& ctx, const ValueList& args) {
  // Argument 2 is either the system text itself or an options table. conversation("Sois bref")
  // uses that text with a context of 4096, 512 tokens at most and "fr"; with a table, the text
  // comes from its systeme key and is empty by default.
  ModelBox& box = checkModel(ctx, args, "conversation");
  const LTable* opts = optsArg(args, 2);
  const Value& a2 = arg(args, 2);
  const std::string sysText = a2.kind == vkStr ? rawToString(a2) : std::string();
  llm::ChatRef chat;
  guardNative("conversation", [&] {
    llm::SamplingParams sampling = llm::defaultSampling();
    if (opts) sampling = toSampling(sampling, field(opts, "echantillonnage"));
    const std::string system = optField(opts, "systeme", sysText);
    const int64_t nCtx = optField(opts, "contexte", int64_t(4096));
    const std::string gab = optField(opts, "gabarit", "auto");
    const llm::ChatTemplate t = templateOf(gab, box.model->tokenizer.get());
    const int64_t maxTokens = optField(opts, "maxtokens", int64_t(512));
    const std::string langue = optField(opts, "langue", "fr");
    chat = llm::newChat(box.model, system, nCtx, t, sampling, maxTokens, langue);
    // These settings are not arguments of newChat, so they are written on the finished chat. Each
    // is touched only when its key is present, which leaves the chat's own default otherwise; the
    // fallback values here serve only a key whose value does not convert.
    if (opts) {
      if (has(opts, "arrets")) chat->options.stops = toStrings(ctx, field(opts, "arrets"));
      if (has(opts, "tailleimage")) chat->imageSize = imageBound(optField(opts, "tailleimage", int64_t(512)));
      if (has(opts, "voix")) chat->voicePitch = optField(opts, "voix", 115.0);
      if (has(opts, "essaisjson")) chat->jsonRetries = optField(opts, "essaisjson", int64_t(2));
    }
  });
  // The box goes along with the chat so that the conversation's methods can see a later close.
  return {conversationV(std::move(chat), box)};
}

ValueList modContexte(Interp& ctx, const ValueList& args) {
  ModelBox& box = checkModel(ctx, args, "contexte");
  const int64_t n = optInt(ctx, args, 2, "contexte", 2048);
  llm::InferenceContextRef c;
  guardNative("contexte", [&] { c = llm::newContext(box.model, n, 32); });
  return {contextV(std::move(c), box)};
}

ValueList modDecrire(Interp& ctx, const ValueList& args) {
  return {strV(llm::describe(*checkModel(ctx, args, "decrire").model))};
}

ValueList modVecteur(Interp& ctx, const ValueList& args) {
  ModelBox& box = checkModel(ctx, args, "vecteur");
  const std::string text = checkStr(ctx, args, 2, "vecteur");
  // Text and model reference are taken into locals before the lock is released, so the work reads
  // neither the script's arguments nor the box while other tasks run. The script list is built
  // only after the call has returned.
  llm::InferenceModelRef m = box.model;
  std::vector<float> v;
  runOutsideLock(ctx, "vecteur", &box, nullptr, [&] { v = llm::embed(m, text, 512); });
  return {floatsV(v)};
}

ValueList modPerplexite(Interp& ctx, const ValueList& args) {
  ModelBox& box = checkModel(ctx, args, "perplexite");
  const std::string text = checkStr(ctx, args, 2, "perplexite");
  llm::InferenceModelRef m = box.model;
  double p = 0.0;
  // No in-flight counter is passed, since this work uses no script context; calls made through
  // ctxAppel pass the one of their context.
  runOutsideLock(ctx, "perplexite", &box, nullptr, [&] { p = llm::perplexity(m, text, 512); });
  return {numV(p)};
}

ValueList modAppliquerLora(Interp& ctx, const ValueList& args) {
  ModelBox& box = checkModel(ctx, args, "appliquerlora");
  const std::string path = checkPath(ctx, args, 2, "appliquerlora");
  llm::InferenceModelRef m = box.model;
  // The adapter is applied to the model object itself, not to a copy, and contexts made from this
  // box were given that same object. True is returned only if nothing was raised.
  runOutsideLock(ctx, "appliquerlora", &box, nullptr, [&] { llm::applyLora(*m, path); });
  return {boolV(true)};
}

ValueList modRetirerLora(Interp& ctx, const ValueList& args) {
  ModelBox& box = checkModel(ctx, args, "retirerlora");
  guardNative("retirerlora", [&] { llm::removeLora(*box.model); });
  return {};
}

ValueList modFermer(Interp& ctx, const ValueList& args) {
  // Checks the type of the object alone, unlike the other methods, which go through checkModel.
  ModelBox& box = checkUser<ModelBox>(ctx, args, 1, "fermer", "modèle");
  // Closing comes before dropping the closer: if it raises, the closer stays registered for
  // shutdown.
  closeModel(box);
  // The shutdown closer has nothing left to do: a program that loads and
  // closes models for days keeps no closer per model.
  dropCloser(ctx, &box);
  return {boolV(true)};
}

// The cast is unchecked. It relies on these getters being registered only on the class that modelV
// gives to a ModelBox.
const llm::InferenceModel& modOf(HostObject& o) { return *static_cast<ModelBox&>(o).model; }

Ref<NativeClass> buildModelClass() {
  Ref<NativeClass> c = newNativeClass("modele");
  fn(*c->methods, "conversation", modConversation);
  fn(*c->methods, "contexte", modContexte);
  fn(*c->methods, "decrire", modDecrire);
  fn(*c->methods, "vecteur", modVecteur);
  fn(*c->methods, "perplexite", modPerplexite);
  fn(*c->methods, "appliquerlora", modAppliquerLora);
  fn(*c->methods, "retirerlora", modRetirerLora);
  fn(*c->methods, "fermer", modFermer);
  getter(*c, "tokeniseur", [](Interp&, HostObject& o) { return tokenizerV(modOf(o).tokenizer); });
  getter(*c, "nom", [](Interp&, HostObject& o) { return strV(modOf(o).config.name); });
  getter(*c, "architecture", [](Interp&, HostObject& o) { return strV(modOf(o).config.arch); });
  getter(*c, "chemin", [](Interp&, HostObject& o) { return strV(modOf(o).path); });
  getter(*c, "couches", [](Interp&, HostObject& o) { return intV(modOf(o).config.nLayers); });
  getter(*c, "dimension", [](Interp&, HostObject& o) { return intV(modOf(o).config.dim); });
  getter(*c, "tetes", [](Interp&, HostObject& o) { return intV(modOf(o).config.nHeads); });
  getter(*c, "tetes_kv", [](Interp&, HostObject& o) { return intV(modOf(o).config.nKvHeads); });
  getter(*c, "vocabulaire", [](Interp&, HostObject& o) { return intV(modOf(o).config.vocab); });
  getter(*c, "contexte_max", [](Interp&, HostObject& o) { return intV(modOf(o).config.context); });
  getter(*c, "parametres", [](Interp&, HostObject& o) { return intV(llm::paramCount(modOf(o))); });
  // Detected from the tokenizer at each read. A conversation opened with another gabarit does not
  // change it.
  getter(*c, "gabarit",
         [](Interp&, HostObject& o) { return strV(llm::chatTemplateName(llm::detectTemplate(*modOf(o).tokenizer))); });
  return c;
}

// ---------------------------------------------------------------------------
// contexte

ContextBox& ctxBox(Interp& ctx, const ValueList& args, std::string_view fname) {
  // The model may have been closed since this context was made, so every method that comes through
  // here checks it again before touching the engine.
  ContextBox& b = checkUser<ContextBox>(ctx, args, 1, fname, "contexte");
  requireOpenModel(b.model.get());
  return b;
}

// A call on the context outside the lock; readers get the counters it
// began from until it is over.
void ctxAppel(Interp& ctx, ContextBox& b, std::string_view fname, const std::function<void()>& travail) {
  // This check must precede the two reads below: during another call the engine is changing those
  // counters, and saving them again would replace the values that readers are being given.
  requireIdle(b.inFlight, fname);
  b.vueTokens = llm::nPast(*b.context);
  b.vueVitesse = llm::tokensPerSecond(*b.context);
  // Passing the context's counter marks it busy for the length of the work; requireIdle and the
  // getters depend on that.
  runOutsideLock(ctx, fname, b.model.get(), &b.inFlight, travail);
}

ValueList ctxEvaluer(Interp& ctx, const ValueList& args) {
  ContextBox& b = ctxBox(ctx, args, "evaluer");
  const std::vector<int64_t> ids = toInts("evaluer", arg(args, 2));
  if (ids.empty()) rtError("evaluer : liste de tokens vide");
  const int64_t vocab = llm::vocabSize(*b.context->model->tokenizer);
  // Valid ids run from 0 to vocab - 1: with a vocabulary of 32000, 31999 passes and 32000 is
  // refused. The whole list is checked before the engine sees the first id, so a bad one leaves
  // the context unchanged.
  for (int64_t id : ids)
    if (id < 0 || id >= vocab) rtError("evaluer : token hors limites (" + std::to_string(id) + ")");
  // ctxAppel checks this too, but the position read on the next line already needs a context that
  // no other call is advancing.
  requireIdle(b.inFlight, "evaluer");
  // Filling the context exactly is allowed: with nCtx 2048 and 2000 tokens held, 48 more fit and
  // 49 are refused.
  if (llm::nPast(*b.context) + int64_t(ids.size()) > b.context->nCtx)
    rtError("evaluer : contexte plein (" + std::to_string(b.context->nCtx) + " tokens)");
  // The work uses its own reference to the context; ids and logits are captured by reference and
  // live in this frame until the call is over.
  llm::InferenceContextRef c = b.context;
  std::vector<float> logits;
  ctxAppel(ctx, b, "evaluer", [&] { logits = llm::eval(*c, ids, false); });
  return {logitsV(std::move(logits))};
}

// completer and generer: the reply of a generation on the bare context.
ValueList ctxGeneration(Interp& ctx, const ValueList& args, bool fromText) {
  const char* fname = fromText ? "completer" : "generer";
  ContextBox& b = ctxBox(ctx, args, fname);
  std::string text;
  std::vector<int64_t> ids;
  if (fromText)
    text = checkStr(ctx, args, 2, fname);
  else
    ids = toInts(fname, arg(args, 2));
  // Argument 3 supplies both the options and the procedure that receives the streamed text. The
  // callback is set after the options are read, so it replaces whatever callback they carried.
  const StreamArg sa = streamArgOf(args, 3);
  llm::GenerateOptions opts = generateOptions(ctx, sa.options, llm::defaultOptions());
  opts.callback = streamCallback(ctx, sa.procedure);
  // Without an id there is nothing to continue from.
  if (!fromText && ids.empty()) rtError("generer : liste de tokens vide");
  llm::InferenceContextRef c = b.context;
  llm::GenerationResult r;
  // Both forms fill the same result, so the reply has one shape whether the prompt came as text or
  // as ids. An empty text is passed on to the engine, whereas an empty id list was refused above.
  ctxAppel(ctx, b, fname, [&] {
    if (fromText)
      r = llm::complete(*c, text, opts);
    else
      llm::generate(*c, ids, opts, nullptr, r);
  });
  return {replyV(r)};
}

ValueList ctxCompleter(Interp& ctx, const ValueList& args) { return ctxGeneration(ctx, args, true); }
ValueList ctxGenerer(Interp& ctx, const ValueList& args) { return ctxGeneration(ctx, args, false); }

ValueList ctxReinitialiser(Interp& ctx, const ValueList& args) {
  ContextBox& b = ctxBox(ctx, args, "reinitialiser");
  // Resetting during a call would pull the history from under the engine. The reset itself stays
  // under the lock, so no other task can start a call in between.
  requireIdle(b.inFlight, "reinitialiser");
  llm::reset(*b.context);
  return {};
}

ValueList ctxTronquer(Interp& ctx, const ValueList& args) {
  ContextBox& b = ctxBox(ctx, args, "tronquer");
  const int64_t n = checkInt(ctx, args, 2, "tronquer");
  requireIdle(b.inFlight, "tronquer");
  // Out-of-range lengths are clamped, not refused. With 100 tokens held, 150 keeps 100, 40 keeps
  // 40 and -5 keeps none. The position is read after the idle check because a running call would
  // be moving it.
  int64_t keep = llm::nPast(*b.context);
  if (n < keep) keep = n;
  llm::truncate(*b.context, keep < 0 ? 0 : keep);
  return {};
}

const llm::InferenceContext& ctxOf(HostObject& o) { return *static_cast<ContextBox&>(o).context; }

Ref<NativeClass> buildContextClass() {
  Ref<NativeClass> c = newNativeClass("contexte");
  fn(*c->methods, "evaluer", ctxEvaluer);
  fn(*c->methods, "completer", ctxCompleter);
  fn(*c->methods, "generer", ctxGenerer);
  fn(*c->methods, "reinitialiser", ctxReinitialiser);
  fn(*c->methods, "tronquer", ctxTronquer);
  // While a call runs, the live position belongs to the engine, so the value saved by ctxAppel is
  // returned; vitesse below follows the same rule.
  getter(*c, "tokens", [](Interp&, HostObject& o) {
    const auto& b = static_cast<ContextBox&>(o);
    return intV(b.inFlight > 0 ? b.vueTokens : llm::nPast(*b.context));
  });
  getter(*c, "taille", [](Interp&, HostObject& o) { return intV(ctxOf(o).nCtx); });
  getter(*c, "memoire", [](Interp&, HostObject& o) { return intV(llm::memoryUsage(ctxOf(o))); });
  getter(*c, "vitesse", [](Interp&, HostObject& o) {
    const auto& b = static_cast<ContextBox&>(o);
    return numV(b.inFlight > 0 ? b.vueVitesse : llm::tokensPerSecond(*b.context));
  });
  return c;
}

// ---------------------------------------------------------------------------
// logits

const std::vector<float>& lgtOf(Interp& ctx, const ValueList& args, std::string_view fname) {
  // The vector belongs to the box, and no model check is made: logits stay readable after their
  // model is closed. The returned reference is good only while the script object lives, which the
  // argument list ensures during a method call.
  return checkUser<LogitsBox>(ctx, args, 1, fname, "logits").logits;
}

ValueList lgtMeilleurs(Interp& ctx, const ValueList& args) {
  const std::vector<float>& l = lgtOf(ctx, args, "meilleurs");
  const int64_t n = optInt(ctx, args, 2, "meilleurs", 5);
  std::vector<Value> out;
  for (const auto& [id, p] : llm::topTokens(l, n)) out.push_back(record({{"id", intV(id)}, {"proba", numV(p)}}));
  return {listV(out)};
}

ValueList lgtValeur(Interp& ctx, const ValueList& args) {
  const std::vector<float>& l = lgtOf(ctx, args, "valeur");
  const int64_t id = checkInt(ctx, args, 2, "valeur");
  // An id outside the vector gives nil, where evaluer raises an error. The negative test must come
  // before the cast to size_t, which would turn -1 into a huge index.
  if (id < 0 || id >= int64_t(l.size())) return {Value()};
  return {numV(l[size_t(id)])};
}

ValueList lgtListe(Interp& ctx, const ValueList& args) { return {floatsV(lgtOf(ctx, args, "liste"))}; }

ValueList lgtArgmax(Interp& ctx, const ValueList& args) { return {intV(llm::argmax(lgtOf(ctx, args, "argmax")))}; }

Ref<NativeClass> buildLogitsClass() {
  Ref<NativeClass> c = newNativeClass("logits");
  fn(*c->methods, "meilleurs", lgtMeilleurs);
  fn(*c->methods, "valeur", lgtValeur);
  fn(*c->methods, "liste", lgtListe);
  fn(*c->methods, "argmax", lgtArgmax);
  getter(*c, "taille", [](Interp&, HostObject& o) { return intV(int64_t(static_cast<LogitsBox&>(o).logits.size())); });
  return c;
}

// ---------------------------------------------------------------------------
// echantillonneur

llm::Sampler& echOf(Interp& ctx, const ValueList& args, std::string_view fname) {
  // Returns the sampler held in the box, not a copy, so what one call changes in it is there for
  // the next.
  return *checkUser<SamplerBox>(ctx, args, 1, fname, "échantillonneur").sampler;
}

ValueList echTirer(Interp& ctx, const ValueList& args) {
  llm::Sampler& s = echOf(ctx, args, "tirer");
  const LogitsBox& l = checkUser<LogitsBox>(ctx, args, 2, "tirer", "logits");
  // With no entries there is no id to return. The logits are only read, so several draws can be
  // made from the same object.
  if (l.logits.empty()) rtError("tirer : logits vides");
  return {intV(llm::sample(s, l.logits))};
}

ValueList echAccepter(Interp& ctx, const ValueList& args) {
  llm::Sampler& s = echOf(ctx, args, "accepter");
  // tirer makes no call to llm::accept, so a script reports the token it chose through this
  // method.
  llm::accept(s, checkInt(ctx, args, 2, "accepter"));
  return {};
}

Ref<NativeClass> buildSamplerClass() {
  Ref<NativeClass> c = newNativeClass("echantillonneur");
  fn(*c->methods, "tirer", echTirer);
  fn(*c->methods, "accepter", echAccepter);
  getter(*c, "parametres",
         [](Interp&, HostObject& o) { return samplingV(static_cast<SamplerBox&>(o).sampler->params); });
  return c;
}

}  // namespace

Value modelV(llm::InferenceModelRef model) {
  // The class is cached per thread, so objects made on one thread share it and no lock is needed
  // to build it. The other three wrappers below do the same.
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildModelClass);
  auto* box = new ModelBox;
  box->model = std::move(model);
  return wrapBox(cls, box);
}

Value contextV(llm::InferenceContextRef context, ModelBox& model) {
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildContextClass);
  auto* box = new ContextBox;
  box->context = std::move(context);
  // A counted reference to the existing box, not a new one: it keeps the box alive after the
  // script drops its model value, and a close made through any holder is seen here.
  box->model = Ref<ModelBox>(&model);
  return wrapBox(cls, box);
}

// Taken by value and moved into the box, so a caller that moves its vector in, as ctxEvaluer does,
// copies no floats.
Value logitsV(std::vector<float> logits) {
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildLogitsClass);
  auto* box = new LogitsBox;
  box->logits = std::move(logits);
  return wrapBox(cls, box);
}

Value samplerV(llm::SamplerRef sampler) {
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildSamplerClass);
  auto* box = new SamplerBox;
  box->sampler = std::move(sampler);
  return wrapBox(cls, box);
}

}  // namespace varno
