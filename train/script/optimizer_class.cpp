/*
 * Gives scripts an object around a shared engine optimiser. Methods unpack the box through
 * optSelf, which checks the argument, while property accessors use the unchecked optOf; both then
 * act on the engine object itself, so a change is seen by everyone who holds it. In a training
 * loop a script calls zerograd, runs the reverse pass, optionally calls ecreter, and only then
 * etape.
 */
#include "train/script/optimizer_class.h"

#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/number_text.h"

namespace varno {

namespace {

train::Optimizer& optSelf(Interp& ctx, const ValueList& args, std::string_view fname) {
  // The dereference counts on a filled box; optimV keeps that rule by returning nil for an empty
  // reference.
  return *checkUser<OptimizerBox>(ctx, args, 1, fname, "optimiseur").opt;
}

train::Optimizer& optOf(HostObject& o) { return *static_cast<OptimizerBox&>(o).opt; }

ValueList optZeroGrad(Interp& ctx, const ValueList& args) {
  train::zeroGrad(optSelf(ctx, args, "zerograd"));
  return {};
}

ValueList optEtape(Interp& ctx, const ValueList& args) {
  train::update(optSelf(ctx, args, "etape"));
  return {};
}

ValueList optEcreter(Interp& ctx, const ValueList& args) {
  train::Optimizer& o = optSelf(ctx, args, "ecreter");
  const double maxNorm = checkNum(ctx, args, 2, "ecreter");
  return {numV(train::clipGradNorm(o.params, maxNorm))};
}

ValueList optEnregistrer(Interp& ctx, const ValueList& args) {
  train::Optimizer& o = optSelf(ctx, args, "enregistrer");
  const std::string path = checkPath(ctx, args, 2, "enregistrer");
  // The file work runs inside nativeGuarded with the method's name as message prefix; true is
  // returned only when nothing was raised.
  nativeGuarded("enregistrer : ", [&] { train::saveState(o, path); });
  return {boolV(true)};
}

ValueList optCharger(Interp& ctx, const ValueList& args) {
  train::Optimizer& o = optSelf(ctx, args, "charger");
  const std::string path = checkPath(ctx, args, 2, "charger");
  nativeGuarded("charger : ", [&] { train::loadState(o, path); });
  return {boolV(true)};
}

constexpr NativeDef kOptimRows[] = {
    {"zerograd", "opt:zerograd()", "Remet à zéro le gradient de chaque paramètre.", optZeroGrad},
    {"etape", "opt:etape()", "Un pas d'optimisation avec le taux d'apprentissage courant.", optEtape},
    {"ecreter", "opt:ecreter(max)",
     "La norme globale des gradients ; au-delà de max (> 0), les gradients sont réduits à cette norme.", optEcreter},
    {"enregistrer", "opt:enregistrer(chemin)", "Enregistre l'état (type, pas, moments) dans un fichier GGUF.",
     optEnregistrer},
    {"charger", "opt:charger(chemin)", "Relit le pas et les moments présents dans un tel fichier.", optCharger},
};

}  // namespace

const std::span<const NativeDef> kOptimiseurMethodes{kOptimRows};

Ref<NativeClass> buildOptimizerClass() {
  Ref<NativeClass> c = newNativeClass("optimiseur");
  fns(*c->methods, kOptimiseurMethodes);
  getter(*c, "pas", [](Interp&, HostObject& o) { return intV(optOf(o).step); });
  getter(*c, "type", [](Interp&, HostObject& o) { return strV(train::optimizerKindName(optOf(o).kind)); });
  getter(*c, "lr", [](Interp&, HostObject& o) { return numV(optOf(o).lr); });
  setter(*c, "lr", [](Interp&, HostObject& o, const Value& v) {
    bool ok = false;
    // The flag is tested before the write, so a value that is not a number leaves the old rate in
    // place.
    const double lr = toFloat(v, ok);
    if (!ok) rtError("lr : nombre attendu");
    optOf(o).lr = lr;
  });
  return c;
}

Value optimV(const train::OptimizerRef& opt) {
  if (!opt) return Value();
  // One cache per thread, hence no locking around it.
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildOptimizerClass);
  auto* box = new OptimizerBox;
  box->opt = opt;
  return wrapBox(cls, box);
}

}  // namespace varno
