/*
 * Wraps engine models and datasets as script objects and runs training, evaluation, generation and
 * saving on them. A method checks its arguments and takes its own references first; the long calls
 * then go through runUnlocked, and their results become script values after it returns. During
 * training the engine calls back for logs, samples and steps, and the log and sample callbacks
 * take the interpreter lock before they touch script values or output. transfoV and donneesV build
 * the objects that checkTransfo and checkDonnees later unpack.
 */
#include "train/script/training_classes.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "llm/conversation/templates.h"
#include "llm/script/tokenizer_class.h"
#include "train/modelfile/modelfile.h"
#include "train/nn/generate.h"
#include "train/script/interp_support.h"
#include "train/script/optimizer_class.h"
#include "train/script/tensor_class.h"

namespace varno {

namespace {

constexpr const char* kTransfoMot = "modèle entraînable";
constexpr const char* kDonneesMot = "données d'entraînement";
constexpr const char* kStopEntrainement = "entraînement arrêté";

// What the progress and sample calls share with `entrainer`.
struct ToRappelEnv {
  // The interpreter is a plain pointer, valid because entrainer does not return before training
  // ends. An empty rappel means that log lines are written as text.
  Interp* ctx = nullptr;
  Value rappel;
};

// Unchecked cast, for the getters registered on the model class; methods called with script
// arguments go through checkTransfo instead.
train::Transformer& toModele(HostObject& o) { return *static_cast<TransformerBox&>(o).model; }

// ---------------------------------------------------------------------------
// modele_entrainable

ValueList toEntrainer(Interp& ctx, const ValueList& args) {
  // The environment is shared because the callbacks are stored in function objects that may be
  // copied; every copy then sees the same rappel, including the one set further down.
  auto env = std::make_shared<ToRappelEnv>();
  env->ctx = &ctx;
  // Model and dataset are held by local references, so they outlive the script's own objects if
  // those are dropped while training runs without the lock.
  const train::TransformerRef model = checkTransfo(ctx, args, 1, "entrainer");
  const train::DatasetRef data = checkDonnees(ctx, args, 2, "entrainer");
  const LTable* o = optsArg(args, 3);
  // Starts from the engine's defaults and replaces only what the script names. Each field passes
  // its current value as the fallback, so an absent option, or no option table, leaves it
  // unchanged.
  train::TrainConfig cfg = train::defaultTrainConfig();
  cfg.steps = optField(o, "etapes", cfg.steps);
  cfg.batch = optField(o, "lot", cfg.batch);
  cfg.seqLen = optField(o, "sequence", cfg.seqLen);
  cfg.accumulation = optField(o, "accumulation", cfg.accumulation);
  // lr has to be read before lrmin, whose default depends on it: lr = 0.001 gives a floor of
  // 0.0001, while lr = 0.00005 gives 0.00005. A NaN rate gets the ordinary floor here and is
  // refused by the checks below.
  cfg.lr = optField(o, "lr", cfg.lr);
  // A small peak rate keeps its own floor: the schedule never rises at the end.
  cfg.lrMin = optField(o, "lrmin", std::isnan(cfg.lr) ? 0.0001 : std::min(0.0001, cfg.lr));
  cfg.warmup = optField(o, "echauffement", cfg.warmup);
  cfg.decay = optField(o, "decroissance", cfg.decay);
  cfg.clip = optField(o, "ecretage", cfg.clip);
  cfg.evalEvery = optField(o, "evaluation", cfg.evalEvery);
  cfg.evalBatches = optField(o, "lotsevaluation", cfg.evalBatches);
  cfg.logEvery = optField(o, "journal", cfg.logEvery);
  cfg.saveEvery = optField(o, "sauvegarde", cfg.saveEvery);
  cfg.path = optField(o, "chemin", cfg.path);
  cfg.sampleEvery = optField(o, "echantillon", cfg.sampleEvery);
  cfg.prompt = optField(o, "amorce", cfg.prompt);
  cfg.seed = optField(o, "graine", cfg.seed);

  // The checks run before the lock is released and before the model is touched, so a refused call
  // leaves the weights as they were.
  if (cfg.steps <= 0 || cfg.batch <= 0 || cfg.seqLen <= 0)
    rtError("entrainer : etapes, lot et sequence doivent être positifs");
  // A rate or bound that is not a number would train on: the weights turn
  // NaN at the first update and the model in memory is lost.
  const auto rate = [](double x) { return std::isfinite(x) && x >= 0; };
  if (!rate(cfg.lr)) rtError("entrainer : lr doit être un nombre fini positif ou nul");
  if (!rate(cfg.lrMin)) rtError("entrainer : lrmin doit être un nombre fini positif ou nul");
  if (cfg.warmup < 0) rtError("entrainer : echauffement doit être positif ou nul");
  if (!std::isfinite(cfg.decay)) rtError("entrainer : decroissance doit être un nombre fini");
  // A bound of 0 or less means no clipping; only NaN is no bound at all.
  if (std::isnan(cfg.clip)) rtError("entrainer : ecretage doit être un nombre (0 ou moins : sans écrêtage)");
  // A length equal to the context is accepted: with a context of 128, 128 passes and 129 is
  // refused.
  if (cfg.seqLen > model->config.context)
    rtError("entrainer : sequence (" + std::to_string(cfg.seqLen) + ") dépasse le contexte du modèle (" +
            std::to_string(model->config.context) + ")");
  // The text must hold at least seqLen + 2 tokens: sequences of 64 need 66 tokens, and 65 are
  // refused. Dialogues have no such length test, but at least one must exist.
  if (data->kind == train::DatasetKind::dkText && int64_t(data->tokens.size()) <= cfg.seqLen + 1)
    rtError("entrainer : texte trop court (" + std::to_string(data->tokens.size()) + " tokens) pour des séquences de " +
            std::to_string(cfg.seqLen));
  if (data->kind == train::DatasetKind::dkChat && data->examples.empty()) rtError("entrainer : aucun dialogue");

  // Without an option table both stay empty and rappel stays nil, so training gets no validation
  // set and no earlier optimiser, and log lines go to the output.
  train::DatasetRef val;
  train::OptimizerRef opt;
  if (o) {
    const Value v = field(o, "validation");
    if (v.kind == vkNum && std::isnan(v.n)) rtError("entrainer : validation = données d'entraînement attendues");
    if (auto* b = v.kind == vkUser && v.u ? dynamic_cast<DatasetBox*>(v.u) : nullptr) val = b->data;
    const Value w = field(o, "optimiseur");
    // Handing over the optimiser returned by an earlier call lets training resume with it. The
    // reference is shared, not copied, so the script's object follows the new run.
    if (auto* b = w.kind == vkUser && w.u ? dynamic_cast<OptimizerBox*>(w.u) : nullptr) opt = b->opt;
    const Value r = field(o, "rappel");
    // The procedure is checked now, so that a wrong value fails before training starts and not at
    // the first log point.
    if (!r.isNil() && !callable(r)) rtError("entrainer : rappel = @PROCEDURE attendu");
    env->rappel = r;
  }

  train::LogFn onLog = [env](const train::TrainLog& log) {
    Interp& c = *env->ctx;
    // The lock must be held before the script procedure runs or the output hook is used. It is
    // given back when held goes out of scope, also when the stop below or the procedure throws.
    WithLock held(c);  // called from the training thread
    // The stop is tested before the log is delivered, so no procedure runs for a training already
    // asked to end. Throwing is how a callback leaves the training loop.
    if (stopRequested(c)) throw VarnoStop(kStopEntrainement);
    if (!env->rappel.isNil()) {
      call(c, env->rappel, {logV(log)});
    } else {
      writeLine(c, ligneJournal(log));
    }
  };
  // Samples go through writeLine even when rappel is set; the script procedure receives log
  // records only.
  train::SampleFn onSample = [env](const std::string& text) {
    Interp& c = *env->ctx;
    WithLock held(c);  // called from the training thread
    writeLine(c, "   » " + text);
  };
  // Between log points too: a stop is seen after the step that follows it,
  // by an atomic read and without the lock.
  Interp* stopCtx = &ctx;
  // Takes no lock, since it runs far more often than the log callback and would otherwise compete
  // with the interpreter. It must therefore touch no script value.
  train::StepFn onStep = [stopCtx](int64_t) {
    if (stopRequested(*stopCtx)) throw VarnoStop(kStopEntrainement);
  };
  train::OptimizerRef used;
  // The lambda captures locals by reference, which is sound because this call returns only after
  // the work is over; used is read after that. The lock has to be free here, or onLog and onSample
  // would wait for it without end.
  runUnlocked(
      ctx, "entrainer", [&] { used = train::train(model, data, cfg, val, opt, onLog, onSample, onStep); },
      nativeErrorText);
  return {optimV(used)};
}

// The list holds the model's own tensors, not copies: changing one through its script object
// changes the model.
ValueList toParametres(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "parametres");
  std::vector<Value> out;
  for (const train::TensorRef& t : train::parameters(*m)) out.push_back(tenseurV(t));
  return {listV(out)};
}

ValueList toNombreParametres(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "nombreparametres");
  // The script asks for all parameters while the engine's flag asks for the opposite, hence the
  // negation: no argument gives tous = false and passes true.
  const bool tous = optBool(args, 2, false);
  return {intV(train::parameterCount(*m, !tous))};
}

// beta1 and beta2 are read from the table like lr and decroissance, while the 1e-8 passed to the
// engine is fixed. The optimiser works on the parameter list as it stands at this call.
ValueList toOptimiseur(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "optimiseur");
  const LTable* o = optsArg(args, 2);
  const double lr = optField(o, "lr", 0.0003), b1 = optField(o, "beta1", 0.9), b2 = optField(o, "beta2", 0.95),
               wd = optField(o, "decroissance", 0.1);
  return {optimV(train::newAdamW(train::parameters(*m), lr, b1, b2, 1e-8, wd))};
}

ValueList toEnregistrer(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "enregistrer");
  const std::string chemin = checkPath(ctx, args, 2, "enregistrer");
  // The path and the type text are converted while the lock is held; the unlocked part below uses
  // only C++ values.
  const llm::GgmlType type = weightTypeOf(optStr(ctx, args, 3, "enregistrer", "f32"));
  runUnlocked(
      ctx, "enregistrer", [&] { train::saveGguf(*m, chemin, type, {}); }, nativeErrorText);
  return {strV(chemin)};
}

ValueList toEnregistrerLora(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "enregistrerlora");
  // The mode is tested before the path is read, so a model in another mode fails without any file
  // being touched.
  if (m->mode != train::TrainMode::tmLora) rtError("enregistrerlora : le modèle n'est pas en mode lora");
  const std::string chemin = checkPath(ctx, args, 2, "enregistrerlora");
  nativeGuarded("enregistrerlora : ", [&] { train::saveLora(*m, chemin); });
  return {strV(chemin)};
}

ValueList toSauvegarder(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "sauvegarder");
  train::OptimizerRef opt;
  // nil is accepted and saves the model without optimiser state, through the null pointer that
  // opt.get() then gives. Any other value must be an optimiser. The prefix stays argument 3 in
  // both cases.
  if (!arg(args, 2).isNil()) opt = checkUser<OptimizerBox>(ctx, args, 2, "sauvegarder", "optimiseur").opt;
  const std::string prefixe = checkPath(ctx, args, 3, "sauvegarder");
  runUnlocked(
      ctx, "sauvegarder", [&] { train::saveCheckpoint(*m, opt.get(), prefixe); }, nativeErrorText);
  return {strV(prefixe)};
}

// Only the upper bound of sequence is checked here. The default of 64 is itself refused for a
// model whose context is smaller, so a script must then pass a length.
ValueList toEvaluer(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "evaluer");
  const train::DatasetRef d = checkDonnees(ctx, args, 2, "evaluer");
  const int64_t lots = optInt(ctx, args, 3, "evaluer", 4);
  const int64_t lot = optInt(ctx, args, 4, "evaluer", 8);
  const int64_t sequence = optInt(ctx, args, 5, "evaluer", 64);
  if (sequence > m->config.context) rtError("evaluer : sequence trop longue pour le modèle");
  double perte = 0;
  runUnlocked(
      ctx, "evaluer", [&] { perte = train::evaluate(*m, *d, lots, lot, sequence); }, nativeErrorText);
  return {numV(perte)};
}

// The options are read before the lock is released. texte is written by the unlocked work and read
// only once runUnlocked has returned, so the two never overlap.
ValueList toGenerer(Interp& ctx, const ValueList& args) {
  const train::TransformerRef m = checkTransfo(ctx, args, 1, "generer");
  const std::string amorce = checkStr(ctx, args, 2, "generer");
  const LTable* o = optsArg(args, 3);
  const int64_t maxTokens = optField(o, "maxtokens", int64_t(50));
  const double temperature = optField(o, "temperature", 0.8);
  const int64_t graine = optField(o, "graine", int64_t(1));
  std::string texte;
  runUnlocked(
      ctx, "generer", [&] { texte = train::generateText(*m, amorce, maxTokens, graine, true, temperature); },
      nativeErrorText);
  return {strV(texte)};
}

// ---------------------------------------------------------------------------
// donnees

ValueList toSeparer(Interp& ctx, const ValueList& args) {
  const train::DatasetRef d = checkDonnees(ctx, args, 1, "separer");
  const double fraction = optNum(ctx, args, 2, "separer", 0.1);
  // Written as a negated conjunction so that NaN, which fails both comparisons, is refused along
  // with 0 and 1.
  if (!(fraction > 0.0 && fraction < 1.0)) rtError("separer : fraction entre 0 et 1 attendue");
  auto [apprentissage, validation] = train::split(*d, fraction);
  // The order is fixed, training part first and validation part second, and scripts rely on it
  // since the list has no names.
  return {listV({donneesV(apprentissage), donneesV(validation)})};
}

ValueList toTaille(Interp& ctx, const ValueList& args) {
  return {intV(train::len(*checkDonnees(ctx, args, 1, "taille")))};
}

ValueList toPlusLong(Interp& ctx, const ValueList& args) {
  return {intV(plusLong(*checkDonnees(ctx, args, 1, "pluslong")))};
}

// These rows feed both the class built by buildModelClass and the documentation span below, so a
// method added here appears in both. The signature text is not checked against the function: an
// option added to entrainer has to be written here as well.
constexpr NativeDef kModeleRows[] = {
    {"entrainer",
     "m:entrainer(donnees[, {etapes, lot, sequence, accumulation, lr, lrmin, echauffement, decroissance, ecretage, "
     "evaluation, lotsevaluation, journal, sauvegarde, chemin, echantillon, amorce, graine, validation, optimiseur, "
     "rappel}])",
     "Entraîne le modèle ; renvoie l'optimiseur (pour reprendre). rappel=@proc(journal) reçoit {etape, perte, "
     "validation, lr, norme, vitesse, duree}.",
     toEntrainer},
    {"parametres", "m:parametres()", "Liste des tenseurs entraînables.", toParametres},
    {"nombreparametres", "m:nombreparametres([tous=faux])", "Nombre de paramètres.", toNombreParametres},
    {"optimiseur", "m:optimiseur([{lr=, decroissance=}])", "AdamW sur les paramètres du modèle.", toOptimiseur},
    {"enregistrer", "m:enregistrer(chemin[, type=\"f32\"])",
     "Exporte un vrai fichier GGUF (llm.charger, llama.cpp, Ollama).", toEnregistrer},
    {"enregistrerlora", "m:enregistrerlora(chemin)", "Enregistre l'adaptateur LoRA.", toEnregistrerLora},
    {"sauvegarder", "m:sauvegarder(optimiseur, prefixe)", "Point de sauvegarde (modèle ou adaptateur + optimiseur).",
     toSauvegarder},
    {"evaluer", "m:evaluer(donnees[, lots=4, lot=8, sequence=64])", "Perte moyenne (exp(perte) = perplexité).",
     toEvaluer},
    {"generer", "m:generer(amorce[, {maxtokens=50, temperature=0.8}])",
     "Génère un texte (surveillance de l'entraînement) ; propriétés : tokeniseur, mode, config, gabarit.", toGenerer},
};

constexpr NativeDef kDonneesRows[] = {
    {"separer", "d:separer([fraction=0.1])", "Sépare en {entrainement, validation}.", toSeparer},
    {"taille", "d:taille()", "Nombre de tokens (texte) ou de dialogues.", toTaille},
    {"pluslong", "d:pluslong()", "Longueur du plus long dialogue (tokens).", toPlusLong},
};

// The getters read the live model at each access, so nothing is cached in the class. They have no
// matching setters: scripts cannot assign these properties here.
Ref<NativeClass> buildModelClass() {
  Ref<NativeClass> c = newNativeClass("modele_entrainable");
  fns(*c->methods, kModeleRows);
  getter(*c, "tokeniseur", [](Interp&, HostObject& o) { return tokenizerV(toModele(o).tok); });
  getter(*c, "mode", [](Interp&, HostObject& o) { return strV(train::modeText(toModele(o).mode)); });
  getter(*c, "config", [](Interp&, HostObject& o) { return configV(toModele(o).config); });
  getter(*c, "gabarit", [](Interp&, HostObject& o) {
    // The template is worked out from the tokenizer at each read; a model without one gets the
    // default ChatTemplate instead of a null dereference.
    const train::Transformer& m = toModele(o);
    return strV(llm::chatTemplateName(m.tok ? llm::detectTemplate(*m.tok) : llm::ChatTemplate{}));
  });
  return c;
}

Ref<NativeClass> buildDatasetClass() {
  Ref<NativeClass> c = newNativeClass("donnees");
  fns(*c->methods, kDonneesRows);
  getter(*c, "type", [](Interp&, HostObject& o) {
    return strV(static_cast<DatasetBox&>(o).data->kind == train::DatasetKind::dkChat ? "dialogue" : "texte");
  });
  return c;
}

}  // namespace

const std::span<const NativeDef> kModeleMethodes{kModeleRows};
const std::span<const NativeDef> kDonneesMethodes{kDonneesRows};

// An empty reference becomes nil, never an object with nothing inside, which is why the methods
// dereference the model without a test.
Value transfoV(const train::TransformerRef& model) {
  if (!model) return Value();
  // The cache belongs to the thread, so the class is built and looked up without locking.
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildModelClass);
  auto* box = new TransformerBox;
  box->model = model;
  return wrapBox(cls, box);
}

Value donneesV(const train::DatasetRef& data) {
  if (!data) return Value();
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildDatasetClass);
  auto* box = new DatasetBox;
  box->data = data;
  return wrapBox(cls, box);
}

// Returns a new reference, not one into the box. The long calls need that, as the box may go away
// while they run unlocked.
train::TransformerRef checkTransfo(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  return checkUser<TransformerBox>(ctx, args, i, fname, kTransfoMot).model;
}

train::DatasetRef checkDonnees(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  return checkUser<DatasetBox>(ctx, args, i, fname, kDonneesMot).data;
}

// The record is a snapshot of plain values; changing it in a script does not alter the model.
Value configV(const llm::ModelConfig& c) {
  return record({{"architecture", strV(c.arch)},
                 {"nom", strV(c.name)},
                 {"dimension", intV(c.dim)},
                 {"cache", intV(c.hidden)},
                 {"couches", intV(c.nLayers)},
                 {"tetes", intV(c.nHeads)},
                 {"tetes_kv", intV(c.nKvHeads)},
                 {"vocabulaire", intV(c.vocab)},
                 {"contexte", intV(c.context)},
                 {"base_rope", numV(c.ropeBase)},
                 {"lies", boolV(c.tied)}});
}

// The keys are the option names that entrainer reads, so a script can change this record and pass
// it back as options. Rename a key in both places or the option is silently ignored.
Value reglagesV(const train::TrainConfig& c) {
  return record({{"etapes", intV(c.steps)},
                 {"lot", intV(c.batch)},
                 {"sequence", intV(c.seqLen)},
                 {"accumulation", intV(c.accumulation)},
                 {"lr", numV(c.lr)},
                 {"lrmin", numV(c.lrMin)},
                 {"echauffement", intV(c.warmup)},
                 {"decroissance", numV(c.decay)},
                 {"ecretage", numV(c.clip)},
                 {"evaluation", intV(c.evalEvery)},
                 {"lotsevaluation", intV(c.evalBatches)},
                 {"journal", intV(c.logEvery)},
                 {"sauvegarde", intV(c.saveEvery)},
                 {"chemin", strV(c.path)},
                 {"echantillon", intV(c.sampleEvery)},
                 {"amorce", strV(c.prompt)},
                 {"graine", intV(c.seed)}});
}

// A NaN validation loss means none was measured at this point, so the key is left out. A script
// can then test for nil, where a comparison with NaN would always be false.
Value logV(const train::TrainLog& log) {
  std::vector<std::pair<std::string, Value>> pairs{{"etape", intV(log.step)}, {"perte", numV(log.loss)}};
  if (!std::isnan(log.valLoss)) pairs.push_back({"validation", numV(log.valLoss)});
  pairs.push_back({"lr", numV(log.lr)});
  pairs.push_back({"norme", numV(log.gradNorm)});
  pairs.push_back({"vitesse", numV(log.speed)});
  pairs.push_back({"duree", numV(log.elapsed)});
  return record(pairs);
}

std::string ligneJournal(const train::TrainLog& log) { return train::logLine(log); }

// Dialogues of 12, 40 and 7 tokens give 40. A dataset without dialogues gives 0.
int64_t plusLong(const train::Dataset& data) {
  int64_t best = 0;
  for (const train::ChatExample& e : data.examples) best = std::max(best, int64_t(e.ids.size()));
  return best;
}

}  // namespace varno
