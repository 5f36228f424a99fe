/*
 * Gives scripts tensors, differentiable operations, gradient tools and optimisers on top of the
 * training engine. An operation unwraps its arguments into shared tensor references, tests the
 * shapes where operands must agree, calls the engine and wraps the result with tsUn. Two pieces of
 * state cross these calls: the generator reached through tensorRng, which the random functions
 * draw from and graine resets, and the switch train::gradEnabled, which sansgradient turns off for
 * one call. operation and verifiergradient go the other way and have script procedures called from
 * inside engine work.
 */
#include "train/pkg_tenseur.h"

#include <climits>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"
#include "train/activations.h"
#include "train/autograd.h"
#include "train/dense.h"
#include "train/elementwise.h"
#include "train/gradcheck.h"
#include "train/losses.h"
#include "train/optim.h"
#include "train/reduce.h"
#include "train/script/optimizer_class.h"
#include "train/script/interp_support.h"
#include "train/script/tensor_class.h"

namespace varno {

namespace {

using train::TensorRef;

TensorRef tsTenseur(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  return checkTenseur(ctx, args, i, fname);
}

// Absent or nil gives no tensor; anything else must be one.
TensorRef tsOptTenseur(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  if (arg(args, i).isNil()) return nullptr;
  return tsTenseur(ctx, args, i, fname);
}

// An explicit nil counts as absent, so a script can skip an argument in the middle: depuis(v, nil,
// vrai) keeps the one-dimension shape and still asks for a gradient.
bool tsPresent(const ValueList& args, int64_t i) { return !arg(args, i).isNil(); }

// The shape of argument i, or the one dimension {n} when it is absent: an
// empty list of values then makes an empty tensor rather than an error.
train::Shape tsFormeOuLongueur(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname, size_t n) {
  if (tsPresent(args, i)) return formeDe(ctx, fname, arg(args, i));
  return {int64_t(n)};
}

// List and shape come from separate arguments, so their sizes have to be compared before the
// engine gets both. Shape {2, 3} needs 6 values and 5 are refused; a shape derived from the list
// itself passes, also for an empty list.
void tsVerifierCompte(std::string_view fname, size_t values, const train::Shape& shape) {
  const int64_t n = train::numel(shape);
  if (n != int64_t(values))
    rtError(std::string(fname) + " : " + std::to_string(values) + " valeurs pour une forme de " + std::to_string(n) +
            " éléments");
}

// Rows and columns without the engine's index fault for a shapeless tensor.
int64_t tsCols(const train::Tensor& t) { return t.shape.empty() ? 1 : train::cols(t); }
// Together with tsCols this reads a shapeless tensor as a column: one row per stored value and a
// single column.
int64_t tsRows(const train::Tensor& t) { return t.shape.empty() ? int64_t(t.data.size()) : train::rows(t); }

ValueList tsUn(const TensorRef& t) { return {tenseurV(t)}; }

// ---------------------------------------------------------------------------
// Construction and the generator

ValueList tsDepuis(Interp& ctx, const ValueList& args) {
  // The values are read first because their number is the default shape; the count is then checked
  // against whichever shape was chosen, before the tensor is built.
  const std::vector<float> vals = toFloats("depuis", arg(args, 1));
  const train::Shape shape = tsFormeOuLongueur(ctx, args, 2, "depuis", vals.size());
  tsVerifierCompte("depuis", vals.size(), shape);
  const bool grad = optBool(args, 3, false);
  const std::string nom = optStr(ctx, args, 4, "depuis", "");
  return tsUn(train::fromSeq(vals, shape, grad, nom));
}

ValueList tsPlein(Interp& ctx, const ValueList& args) {
  const train::Shape shape = formeDe(ctx, "plein", arg(args, 1));
  const double v = optNum(ctx, args, 2, "plein", 0.0);
  const bool grad = optBool(args, 3, false);
  const std::string nom = optStr(ctx, args, 4, "plein", "");
  return tsUn(train::full(shape, float(v), grad, nom));
}

// No fill value is taken, so gradient and name sit one place earlier than in plein: zeros(f, vrai,
// "w") matches plein(f, 0, vrai, "w").
ValueList tsZeros(Interp& ctx, const ValueList& args) {
  const train::Shape shape = formeDe(ctx, "zeros", arg(args, 1));
  const bool grad = optBool(args, 2, false);
  const std::string nom = optStr(ctx, args, 3, "zeros", "");
  return tsUn(train::full(shape, 0.0f, grad, nom));
}

ValueList tsScalaire(Interp& ctx, const ValueList& args) {
  const float v = float(checkNum(ctx, args, 1, "scalaire"));
  const bool grad = optBool(args, 2, false);
  return tsUn(train::fromSeq(std::vector<float>{v}, {1}, grad));
}

ValueList tsAleatoire(Interp& ctx, const ValueList& args) {
  const train::Shape shape = formeDe(ctx, "aleatoire", arg(args, 1));
  const double ecart = optNum(ctx, args, 2, "aleatoire", 1.0);
  // Asks for a gradient unless told otherwise, the reverse of depuis, plein, zeros and scalaire.
  // Noise used as plain data therefore needs an explicit faux here.
  const bool grad = optBool(args, 3, true);
  const std::string nom = optStr(ctx, args, 4, "aleatoire", "");
  return tsUn(train::randn(shape, tensorRng(ctx), ecart, grad, nom));
}

ValueList tsParametre(Interp& ctx, const ValueList& args) {
  const train::Shape shape = formeDe(ctx, "parametre", arg(args, 1));
  const double ecart = optNum(ctx, args, 2, "parametre", 0.1);
  const std::string nom = optStr(ctx, args, 3, "parametre", "");
  return tsUn(train::param(shape, tensorRng(ctx), ecart, nom));
}

// Overwrites the generator through the reference; assigning to a copy would leave the sequence as
// it was. aleatoire, parametre, hasard and decrochage share it, so one extra draw in any of them
// shifts the numbers that follow.
ValueList tsGraine(Interp& ctx, const ValueList& args) {
  RandomState& rng = tensorRng(ctx);
  rng = RandomState::seeded(checkInt(ctx, args, 1, "graine"));
  return {};
}

// A negative maximum scales the draw like any other: max × u, in (max, 0].
ValueList tsHasard(Interp& ctx, const ValueList& args) {
  RandomState& rng = tensorRng(ctx);
  // Only the kind is tested, so whichever string is given asks for a Gaussian draw, before optNum
  // reads the argument as a number. Otherwise a maximum of 10 and a draw of 0.25 give 2.5.
  if (arg(args, 1).kind == vkStr) return {numV(train::gauss(rng))};
  const double max = optNum(ctx, args, 1, "hasard", 1.0);
  return {numV(max * rng.uniform())};
}

// ---------------------------------------------------------------------------
// Operations behind their shape checks

ValueList tsLineaire(Interp& ctx, const ValueList& args) {
  const TensorRef x = tsTenseur(ctx, args, 1, "lineaire");
  const TensorRef w = tsTenseur(ctx, args, 2, "lineaire");
  // The tests on the number of dimensions come first, so that cols is not asked about a shapeless
  // tensor. With x {8, 3} and w {2, 3} the 3 inputs agree and the result is {8, 2}.
  if (w->shape.size() != 2 || x->shape.empty() || train::cols(*w) != train::cols(*x))
    rtError("lineaire : formes incompatibles " + formeTexte(x->shape) + " · " + formeTexte(w->shape) +
            "ᵀ (w : {sorties, entrées})");
  const TensorRef b = tsOptTenseur(ctx, args, 3, "lineaire");
  // The pointer is null when no bias was given. Only the element count is compared: for w {2, 3}
  // the bias needs 2 values, one per output.
  if (b && train::numel(*b) != w->shape[0])
    rtError("lineaire : biais de " + std::to_string(w->shape[0]) + " valeurs attendu");
  return tsUn(train::linear(x, w, b));
}

ValueList tsProduit(Interp& ctx, const ValueList& args) {
  const TensorRef a = tsTenseur(ctx, args, 1, "produit");
  const TensorRef b = tsTenseur(ctx, args, 2, "produit");
  // The columns of a must equal the rows of b: {2, 3} with {3, 4} gives {2, 4}, while {2, 3} with
  // {2, 3} is refused.
  if (tsRows(*b) != tsCols(*a))
    rtError("produit : formes incompatibles " + formeTexte(a->shape) + " · " + formeTexte(b->shape));
  return tsUn(train::matmul(a, b));
}

ValueList tsEchelle(Interp& ctx, const ValueList& args) {
  const TensorRef t = tsTenseur(ctx, args, 1, "echelle");
  const double s = checkNum(ctx, args, 2, "echelle");
  return tsUn(train::scale(t, float(s)));
}

template <TensorRef (*Op)(const TensorRef&)>
ValueList tsUnaire(Interp& ctx, const ValueList& args, std::string_view fname) {
  return tsUn(Op(tsTenseur(ctx, args, 1, fname)));
}

// The function table takes functions of the interpreter and the arguments alone, while tsUnaire
// also needs a name, so these wrappers supply it. It should match the row in kTsFns, since it
// feeds the error message.
ValueList tsSomme(Interp& c, const ValueList& a) { return tsUnaire<train::sum>(c, a, "somme"); }
ValueList tsMoyenne(Interp& c, const ValueList& a) { return tsUnaire<train::mean>(c, a, "moyenne"); }
ValueList tsRelu(Interp& c, const ValueList& a) { return tsUnaire<train::relu>(c, a, "relu"); }
ValueList tsSilu(Interp& c, const ValueList& a) { return tsUnaire<train::silu>(c, a, "silu"); }
ValueList tsSigmoide(Interp& c, const ValueList& a) { return tsUnaire<train::sigmoid>(c, a, "sigmoide"); }
ValueList tsTanh(Interp& c, const ValueList& a) { return tsUnaire<train::tanhT>(c, a, "tanh"); }
ValueList tsGelu(Interp& c, const ValueList& a) { return tsUnaire<train::gelu>(c, a, "gelu"); }
ValueList tsSoftmax(Interp& c, const ValueList& a) { return tsUnaire<train::softmax>(c, a, "softmax"); }

ValueList tsMse(Interp& ctx, const ValueList& args) {
  const TensorRef p = tsTenseur(ctx, args, 1, "mse");
  const TensorRef c = tsTenseur(ctx, args, 2, "mse");
  // Compares element counts, not shapes: {2, 3} against {6} is accepted, while {2, 3} against {2,
  // 2} is refused with 6 values against 4.
  if (train::numel(*p) != train::numel(*c))
    rtError("mse : formes incompatibles " + formeTexte(p->shape) + " et " + formeTexte(c->shape));
  return tsUn(train::mseLoss(p, c));
}

ValueList tsEntropieCroisee(Interp& ctx, const ValueList& args) {
  const TensorRef logits = tsTenseur(ctx, args, 1, "entropiecroisee");
  const std::vector<int64_t> classes = toInts("entropiecroisee", arg(args, 2));
  const int64_t n = tsRows(*logits);
  if (int64_t(classes.size()) != n)
    rtError("entropiecroisee : " + std::to_string(n) + " classes cibles attendues, " + std::to_string(classes.size()) +
            " reçues");
  const int64_t k = tsCols(*logits);
  // Classes are numbered from 0, so logits of shape {4, 10} need four entries of at most 9, and 10
  // is refused. Only the upper bound is tested here, because -1, which marks a row to ignore, must
  // reach the loss.
  for (int64_t c : classes)
    if (c >= k)
      rtError("entropiecroisee : classe " + std::to_string(c) + " hors limites (" + std::to_string(k) + " classes)");
  return tsUn(train::crossEntropy(logits, classes));
}

ValueList tsConcatener(Interp& ctx, const ValueList& args) {
  const TensorRef a = tsTenseur(ctx, args, 1, "concatener");
  const TensorRef b = tsTenseur(ctx, args, 2, "concatener");
  if (tsRows(*a) != tsRows(*b)) rtError("concatener : même nombre de lignes attendu");
  return tsUn(train::concatCols(a, b));
}

ValueList tsDecrochage(Interp& ctx, const ValueList& args) {
  const TensorRef t = tsTenseur(ctx, args, 1, "decrochage");
  const double p = checkNum(ctx, args, 2, "decrochage");
  // Dropout acts only while gradients are recorded. Otherwise, or with p at or below zero, the
  // very same tensor is handed back, not a copy, and nothing is drawn, so dropout under
  // sansgradient does not shift the generator.
  if (p <= 0.0 || !train::gradEnabled) return tsUn(t);
  return tsUn(train::dropout(t, tensorRng(ctx), p));
}

// ---------------------------------------------------------------------------
// Bridges to script procedures

// Puts the thread's recording switch back however the scope ends.
struct TsGradSwitch {
  // Taken when the object is created. Restoring the old value rather than a fixed true keeps
  // nested sansgradient calls right: the inner one puts back false, and the outer one what was
  // there before.
  bool saved = train::gradEnabled;
  ~TsGradSwitch() { train::gradEnabled = saved; }
};

ValueList tsSansGradient(Interp& ctx, const ValueList& args) {
  const Value proc = checkFunc(ctx, args, 1, "sansgradient");
  const ValueList rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  // Must stand before the assignment, since it saves the current value. Its destructor runs after
  // the call has returned its results, or while an exception passes through, so recording stays
  // off until the procedure has ended.
  TsGradSwitch keep;
  train::gradEnabled = false;
  return call(ctx, proc, rest);
}

// The loss the check calls 1 + 2n times: the script rebuilds it from the
// tensor it reaches through its own variables.
TensorRef tsScriptLoss(Interp& ctx, const Value& proc) {
  const ValueList r = call(ctx, proc, {});
  const Value v = first(r);
  // Only the first returned value counts. A value that is not a user object, holds a null pointer
  // or wraps another class ends as a null box and meets the same error.
  auto* box = v.kind == vkUser && v.u ? dynamic_cast<TensorBox*>(v.u) : nullptr;
  if (!box) rtError("verifiergradient : la procédure doit renvoyer un tenseur");
  return box->tensor;
}

ValueList tsVerifierGradient(Interp& ctx, const ValueList& args) {
  const Value proc = checkFunc(ctx, args, 1, "verifiergradient");
  const TensorRef t = tsTenseur(ctx, args, 2, "verifiergradient");
  const double eps = optNum(ctx, args, 3, "verifiergradient", 0.01);
  int64_t n = optInt(ctx, args, 4, "verifiergradient", 10);
  // The sample count is narrowed to int for gradCheck, so it is limited first; a value such as
  // 4294967297 would otherwise turn into 1. Negative counts become 0 at the call.
  if (n > INT_MAX) n = INT_MAX;
  if (t->data.empty()) rtError("verifiergradient : tenseur vide");
  // Incremented only after the procedure has delivered a tensor. A value of 1 in the last handler
  // means that the failure came after the first loss and before a second one, which helps to tell
  // a missing gradient from other errors.
  int64_t losses = 0;  // losses the procedure gave back
  try {
    const auto loss = [&] {
      TensorRef l = tsScriptLoss(ctx, proc);
      ++losses;
      return l;
    };
    // With the default 10 samples the script procedure runs 21 times, so it must give the same
    // loss for the same values; a fresh random draw at each call would spoil the finite
    // differences.
    return {numV(train::gradCheck(loss, t, int(n < 0 ? 0 : n), eps))};
  } catch (const VarnoError&) {
    // Rethrown as it is, ahead of the general handler, so that an error from inside the procedure
    // keeps its own type and is not reported as a failure of the check. The stop below is treated
    // alike.
    throw;
  } catch (const VarnoStop&) {
    throw;
  } catch (const std::exception& e) {
    // The check reads the gradient right after the first pass: a loss that
    // does not depend on t leaves it without one.
    if (losses == 1 && t->grad.size() != t->data.size())
      rtError("verifiergradient : le tenseur ne reçoit aucun gradient");
    rtError("verifiergradient : " + nativeErrorText(e));
  }
}

// The backward step of an `operation` output. It holds the procedure and a
// weak link to the output (the parents are the output's own), so that the
// output and its step never keep each other alive; the objects handed to
// the procedure are made when the step runs.
struct TsRetro {
  // Held as a plain pointer: the interpreter must still exist when a backward pass reaches this
  // step.
  Interp* ctx;
  Value retro;
  std::weak_ptr<train::Tensor> out;

  void operator()(train::Tensor& self) const {
    // The strong reference lasts until the end of the call, so the output stays alive while the
    // procedure works with the object that wraps it.
    TensorRef o = out.lock();
    if (!o || o.get() != &self) return;  // cannot happen while the pass runs over it
    std::vector<Value> parents;
    parents.reserve(self.parents.size());
    for (const TensorRef& p : self.parents) parents.push_back(tenseurV(p));
    // The procedure's return values are ignored: it passes gradients on by calling ajoutergradient
    // on the parents it receives.
    call(*ctx, retro, {tenseurV(o), listV(parents)});
  }
};

ValueList tsOperation(Interp& ctx, const ValueList& args) {
  std::vector<TensorRef> parents = tenseurs("operation", arg(args, 1));
  const std::vector<float> vals = toFloats("operation", arg(args, 2));
  const train::Shape shape = tsFormeOuLongueur(ctx, args, 3, "operation", vals.size());
  tsVerifierCompte("operation", vals.size(), shape);
  TensorRef out = train::fromSeq(vals, shape, false);
  // Without a procedure, or when needsGrad is false for the parents, the result stays a plain
  // tensor with no link to them. The test must come before the parents are moved into the node.
  if (tsPresent(args, 4) && train::needsGrad(parents)) {
    Value retro = checkFunc(ctx, args, 4, "operation");
    train::makeNode(*out, std::move(parents), TsRetro{&ctx, std::move(retro), out});
  }
  return tsUn(out);
}

// Accepts tensors and lists of tensors in any mix and flattens them before one test:
// gradientrequis(a, {b, c}) asks about three tensors.
ValueList tsGradientRequis(Interp& ctx, const ValueList& args) {
  std::vector<TensorRef> all;
  for (int64_t i = 1; i <= int64_t(args.size()); ++i) {
    const Value& v = arg(args, i);
    if (v.kind == vkTable) {
      for (TensorRef& t : tenseurs("gradientrequis", v)) all.push_back(std::move(t));
    } else {
      all.push_back(tsTenseur(ctx, args, i, "gradientrequis"));
    }
  }
  return {boolV(train::needsGrad(all))};
}

// ---------------------------------------------------------------------------
// Optimisers

ValueList tsAdamW(Interp&, const ValueList& args) {
  std::vector<TensorRef> params = tenseurs("adamw", arg(args, 1));
  const LTable* o = optsArg(args, 2);
  // Each option falls back on its own, so {lr=0.001} keeps both betas and the decay of 0.1.
  const double lr = optField(o, "lr", 0.0003), b1 = optField(o, "beta1", 0.9), b2 = optField(o, "beta2", 0.95),
               wd = optField(o, "decroissance", 0.1);
  // The epsilon is the engine's usual one; scripts have no use for another.
  return {optimV(train::newAdamW(std::move(params), lr, b1, b2, 1e-8, wd))};
}

// Weight decay is off by default here, unlike adamw with 0.1. A moment of 0 gives plain gradient
// descent.
ValueList tsSgd(Interp&, const ValueList& args) {
  std::vector<TensorRef> params = tenseurs("sgd", arg(args, 1));
  const LTable* o = optsArg(args, 2);
  const double lr = optField(o, "lr", 0.01), m = optField(o, "moment", 0.9), wd = optField(o, "decroissance", 0.0);
  return {optimV(train::newSGD(std::move(params), lr, m, wd))};
}

// Computes a rate from its arguments alone and touches no optimiser; the script has to assign the
// result to the optimiser's lr property itself.
ValueList tsLrCosinus(Interp& ctx, const ValueList& args) {
  const int64_t etape = checkInt(ctx, args, 1, "lrcosinus");
  const int64_t echauffement = checkInt(ctx, args, 2, "lrcosinus");
  const int64_t total = checkInt(ctx, args, 3, "lrcosinus");
  const double lrmax = checkNum(ctx, args, 4, "lrcosinus");
  const double lrmin = optNum(ctx, args, 5, "lrcosinus", 0.0);
  return {numV(train::cosineLr(etape, echauffement, total, lrmax, lrmin))};
}

ValueList tsNormeGradient(Interp&, const ValueList& args) {
  return {numV(train::gradNorm(tenseurs("normegradient", arg(args, 1))))};
}

// openTenseur binds just these rows. Their signatures repeat defaults from the code as text, for
// example beta2=0.95 or ecart=0.1, and have to follow when the code changes.
constexpr NativeDef kTsFns[] = {
    {"depuis", "tenseur.depuis(valeurs[, forme, gradient=faux, nom])",
     "Tenseur à partir d'une liste ; forme {lignes, colonnes}.", tsDepuis},
    {"plein", "tenseur.plein(forme[, valeur=0, gradient=faux, nom])", "Tenseur rempli d'une valeur.", tsPlein},
    {"zeros", "tenseur.zeros(forme[, gradient=faux, nom])", "Tenseur nul.", tsZeros},
    {"scalaire", "tenseur.scalaire(v[, gradient=faux])", "Tenseur d'une seule valeur.", tsScalaire},
    {"aleatoire", "tenseur.aleatoire(forme[, ecart=1, gradient=vrai, nom])", "Valeurs gaussiennes N(0, écart²).",
     tsAleatoire},
    {"parametre", "tenseur.parametre(forme[, ecart=0.1, nom])", "Paramètre entraînable initialisé au hasard.",
     tsParametre},
    {"graine", "tenseur.graine(n)", "Fixe la graine du générateur aléatoire du paquet.", tsGraine},
    {"hasard", "tenseur.hasard([max | \"gauss\"])", "Nombre aléatoire du générateur du paquet.", tsHasard},
    {"lineaire", "tenseur.lineaire(x, w[, b])", "x · wᵀ + b (x : {n, entrées}, w : {sorties, entrées}).", tsLineaire},
    {"produit", "tenseur.produit(a, b)", "Produit matriciel {n, k} · {k, m}.", tsProduit},
    {"echelle", "tenseur.echelle(t, s)", "Multiplie par un nombre (aussi : t * s).", tsEchelle},
    {"somme", "tenseur.somme(t)", "Somme des éléments.", tsSomme},
    {"moyenne", "tenseur.moyenne(t)", "Moyenne des éléments.", tsMoyenne},
    {"relu", "tenseur.relu(t)", "max(0, x).", tsRelu},
    {"silu", "tenseur.silu(t)", "x · sigmoïde(x).", tsSilu},
    {"sigmoide", "tenseur.sigmoide(t)", "1 / (1 + e^-x).", tsSigmoide},
    {"tanh", "tenseur.tanh(t)", "Tangente hyperbolique.", tsTanh},
    {"gelu", "tenseur.gelu(t)", "GELU.", tsGelu},
    {"softmax", "tenseur.softmax(t)", "Softmax par ligne.", tsSoftmax},
    {"mse", "tenseur.mse(prediction, cible)", "Erreur quadratique moyenne.", tsMse},
    {"entropiecroisee", "tenseur.entropiecroisee(logits, classes)",
     "Entropie croisée (classes : liste d'entiers à partir de 0 ; -1 = ignorée).", tsEntropieCroisee},
    {"concatener", "tenseur.concatener(a, b)", "Concaténation des colonnes.", tsConcatener},
    {"decrochage", "tenseur.decrochage(t, p)", "Dropout (entraînement).", tsDecrochage},
    {"sansgradient", "tenseur.sansgradient(@proc, ...)", "Appelle proc sans construire de graphe (inférence).",
     tsSansGradient},
    {"verifiergradient", "tenseur.verifiergradient(@proc, t[, eps, echantillons])",
     "Écart relatif entre gradient calculé et différence finie.", tsVerifierGradient},
    {"operation", "tenseur.operation(parents, valeurs, forme, @retro)",
     "Opération personnalisée ; retro(resultat, parents) appelle p:ajoutergradient().", tsOperation},
    {"gradientrequis", "tenseur.gradientrequis(t, ...)", "Vrai si l'un des tenseurs demande un gradient.",
     tsGradientRequis},
    {"adamw", "tenseur.adamw(parametres[, {lr=3e-4, beta1=0.9, beta2=0.95, decroissance=0.1}])", "Optimiseur AdamW.",
     tsAdamW},
    {"sgd", "tenseur.sgd(parametres[, {lr=0.01, moment=0.9, decroissance=0}])", "Descente de gradient avec moment.",
     tsSgd},
    {"lrcosinus", "tenseur.lrcosinus(etape, echauffement, total, lrmax[, lrmin])",
     "Taux d'apprentissage (échauffement + cosinus).", tsLrCosinus},
    {"normegradient", "tenseur.normegradient(parametres)", "Norme globale des gradients.", tsNormeGradient},
};

// The methods of the objects, documented with the package; the classes
// themselves carry the functions.
constexpr NativeDef kTsDocMethodes[] = {
    {"retropropager", "t:retropropager()", "Calcule les gradients de tout le graphe (t scalaire)."},
    {"valeur", "t:valeur([i=1])", "Valeur d'un élément."},
    {"donnees", "t:donnees()", "Liste des valeurs."},
    {"gradient", "t:gradient()", "Liste du gradient (nul s'il n'a pas été calculé)."},
    {"forme", "t:forme()", "Forme (liste des dimensions)."},
    {"taille", "t:taille()", "Nombre d'éléments."},
    {"zerograd", "t:zerograd()", "Remet le gradient à zéro."},
    {"detacher", "t:detacher()", "Copie sans gradient."},
    {"remodeler", "t:remodeler(forme)", "Même données, autre forme."},
    {"ajoutergradient", "t:ajoutergradient(valeurs)",
     "Ajoute au gradient (opérations personnalisées) ; propriétés : nom, gradientrequis."},
    {"zerograd", "o:zerograd()", "Remet à zéro les gradients des paramètres."},
    {"etape", "o:etape()", "Met à jour les paramètres."},
    {"ecreter", "o:ecreter(norme_max)", "Limite la norme des gradients ; renvoie la norme d'origine."},
    {"enregistrer", "o:enregistrer(chemin)", "Enregistre l'état (moments) de l'optimiseur."},
    {"charger", "o:charger(chemin)", "Recharge l'état ; propriétés : pas, lr (modifiable), type."},
};

Value openTenseur(Interp&) {
  auto lib = newLib();
  fns(*lib, kTsFns);
  return tableV(lib);
}

}  // namespace

// Views over the static arrays: no rows are copied, so a row added to an array appears here by
// itself.
const std::span<const NativeDef> kTenseurFonctions{kTsFns};
const std::span<const NativeDef> kTenseurDocMethodes{kTsDocMethodes};

void registerTenseur() {
  registerPackage(
      {"tenseur", "Tenseurs à différentiation automatique et optimiseurs (apprentissage)", false, openTenseur, [] {
         // zerograd appears twice among the method rows, for tensors and for optimisers, and the
         // t: or o: in its signature tells them apart.
         return docs("tenseur", {kTenseurFonctions, kTenseurDocMethodes});
       }});
}

}  // namespace varno
