/*
 * Exposes engine tensors to scripts and turns script values into the shapes, operands and tensor
 * lists that the engine takes. A script object is a box holding a shared reference, so two boxes
 * may stand for one tensor and see each other's gradient changes. Methods check their arguments,
 * call the engine and wrap a resulting tensor with tenseurV. The binary operators meet in arith,
 * which sorts its operands with operande and checks two tensors with verifierDiffusion before the
 * engine combines them.
 */
#include "train/script/tensor_class.h"

#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "train/elementwise.h"
#include "train/tensor_text.h"

namespace varno {

namespace {

train::Tensor& tenSelf(Interp& ctx, const ValueList& args, std::string_view fname) {
  return *checkUser<TensorBox>(ctx, args, 1, fname, "tenseur").tensor;
}

// Returns the box's own reference, not a copy: it stays valid while args holds the object. Use it
// where the engine wants a TensorRef, and tenSelf where the tensor itself is enough.
const train::TensorRef& tenRef(Interp& ctx, const ValueList& args, std::string_view fname) {
  return checkUser<TensorBox>(ctx, args, 1, fname, "tenseur").tensor;
}

train::Tensor& tenOf(HostObject& o) { return *static_cast<TensorBox&>(o).tensor; }

ValueList tenRetropropager(Interp& ctx, const ValueList& args) {
  const train::TensorRef& t = tenRef(ctx, args, "retropropager");
  nativeGuarded("retropropager : ", [&] { train::backward(t); });
  return {};
}

ValueList tenValeur(Interp& ctx, const ValueList& args) {
  const train::Tensor& t = tenSelf(ctx, args, "valeur");
  const int64_t i = optInt(ctx, args, 2, "valeur", 1);
  // The range is tested before the conversion to size_t, where index 0 would become -1 and wrap to
  // a huge offset. valeur(3) reads data[2].
  if (i < 1 || i > train::numel(t)) rtError("valeur : indice hors limites (" + std::to_string(i) + ")");
  return {numV(double(t.data[size_t(i - 1)]))};
}

ValueList tenDonnees(Interp& ctx, const ValueList& args) { return {floatsV(tenSelf(ctx, args, "donnees").data)}; }

ValueList tenGradient(Interp& ctx, const ValueList& args) {
  const train::Tensor& t = tenSelf(ctx, args, "gradient");
  // nil tells a script that no gradient exists yet, which a list of zeros would not.
  if (t.grad.empty()) return {Value()};
  return {floatsV(t.grad)};
}

ValueList tenForme(Interp& ctx, const ValueList& args) { return {intsV(tenSelf(ctx, args, "forme").shape)}; }

ValueList tenTaille(Interp& ctx, const ValueList& args) { return {intV(train::numel(tenSelf(ctx, args, "taille")))}; }

ValueList tenZeroGrad(Interp& ctx, const ValueList& args) {
  train::zeroGrad(tenSelf(ctx, args, "zerograd"));
  return {};
}

ValueList tenDetacher(Interp& ctx, const ValueList& args) {
  return {tenseurV(train::detach(tenSelf(ctx, args, "detacher")))};
}

ValueList tenRemodeler(Interp& ctx, const ValueList& args) {
  const train::TensorRef& t = tenRef(ctx, args, "remodeler");
  const train::Shape shape = formeDe(ctx, "remodeler", arg(args, 2));
  const int64_t n = train::numel(shape);  // formeDe has checked the product
  // Only the element count must agree: a {2, 3} tensor can become {6} or {3, 2}, while {4} is
  // refused with 4 against 6.
  if (n != train::numel(*t))
    rtError("remodeler : " + std::to_string(n) + " éléments pour " + std::to_string(train::numel(*t)));
  return {tenseurV(train::reshape(t, shape))};
}

ValueList tenAjouterGradient(Interp& ctx, const ValueList& args) {
  train::Tensor& t = tenSelf(ctx, args, "ajoutergradient");
  const std::vector<float> vals = toFloats("ajoutergradient", arg(args, 2));
  const int64_t n = train::numel(t);
  // The count must match exactly; a single number is not spread over a longer tensor. The test
  // comes before any write, so a refused list leaves the gradient unchanged.
  if (int64_t(vals.size()) != n)
    rtError("ajoutergradient : " + std::to_string(n) + " valeurs attendues, " + std::to_string(vals.size()) +
            " reçues");
  // A missing gradient, or one of another length, starts again from zeros so that the additions
  // have a slot for each element. Two calls with {1, 1} on a fresh tensor leave {2, 2}.
  if (t.grad.size() != t.data.size()) t.grad.assign(t.data.size(), 0.0f);
  for (size_t i = 0; i < vals.size(); ++i) t.grad[i] += vals[i];
  return {};
}

constexpr NativeDef kTenseurRows[] = {
    {"retropropager", "t:retropropager()",
     "Rétropropage depuis ce tenseur (la perte) : les gradients parviennent à tout son graphe, qui sert une fois.",
     tenRetropropager},
    {"valeur", "t:valeur([i])", "L'élément i (compté depuis 1, 1 par défaut).", tenValeur},
    {"donnees", "t:donnees()", "Tous les éléments, dans l'ordre.", tenDonnees},
    {"gradient", "t:gradient()", "Le gradient en liste, ou nul tant qu'il n'y en a pas.", tenGradient},
    {"forme", "t:forme()", "La forme, liste des dimensions.", tenForme},
    {"taille", "t:taille()", "Le nombre d'éléments.", tenTaille},
    {"zerograd", "t:zerograd()", "Remet le gradient à zéro.", tenZeroGrad},
    {"detacher", "t:detacher()", "Une copie sans gradient ni lien avec le graphe.", tenDetacher},
    {"remodeler", "t:remodeler(forme)", "Les mêmes éléments sous une autre forme.", tenRemodeler},
    {"ajoutergradient", "t:ajoutergradient(valeurs)", "Ajoute les valeurs au gradient, élément par élément.",
     tenAjouterGradient},
};

}  // namespace

const std::span<const NativeDef> kTenseurMethodes{kTenseurRows};

std::string formeTexte(const train::Shape& shape) {
  std::string out = "{";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "}";
}

// The checks run in a fixed order: some dimension is given, each is positive, then the product
// fits. {4294967296, 4294967296} passes the first two but its product, 2^64, would wrap to 0, so
// the last one refuses it.
train::Shape formeDe(Interp&, std::string_view fname, const Value& v) {
  train::Shape shape = toInts(fname, v);
  if (shape.empty()) rtError(std::string(fname) + " : forme attendue, par exemple {64, 1}");
  for (int64_t d : shape)
    if (d <= 0) rtError(std::string(fname) + " : dimensions strictement positives attendues");
  // A product beyond 64 bits would wrap: refused here, before any size
  // reaches an allocation or a comparison.
  int64_t n = 1;
  for (int64_t d : shape)
    if (__builtin_mul_overflow(n, d, &n))
      rtError(std::string(fname) + " : nombre d'éléments trop grand pour la forme " + formeTexte(shape));
  return shape;
}

// Tries a tensor first, then a number. The dynamic cast is needed because another kind of script
// object, such as an optimiser, has the same vkUser kind; it falls through to toFloat and its
// error. A number is narrowed to float here, so 0.1 becomes the nearest float.
Operand operande(std::string_view fname, const Value& v) {
  Operand o;
  if (v.kind == vkUser && v.u)
    if (auto* box = dynamic_cast<TensorBox*>(v.u)) {
      o.isTensor = true;
      o.tensor = box->tensor;
      return o;
    }
  bool ok = false;
  const double x = toFloat(v, ok);
  if (!ok)
    rtError("tenseur " + std::string(fname) + " : tenseur ou nombre attendu, " + std::string(typeName(v)) + " reçu");
  o.num = float(x);
  return o;
}

// Compares element counts, not shapes, and only b may be the smaller side. For a of shape {2, 3},
// b may have 6 elements or 3, but not 2; with {3} on the left and {2, 3} on the right the call is
// refused.
void verifierDiffusion(const train::Tensor& a, const train::Tensor& b, std::string_view fname) {
  const int64_t na = train::numel(a), nb = train::numel(b);
  if (nb == na) return;
  // cols() of an empty shape would be an engine fault; such a tensor has no
  // row to broadcast over.
  if (!a.shape.empty() && nb == a.shape.back()) return;
  rtError("tenseur " + std::string(fname) + " : formes incompatibles " + formeTexte(a.shape) + " et " +
          formeTexte(b.shape));
}

// The order of the operands is kept because subtraction depends on it: 10 - {1, 2} fills a tensor
// of shape {2} with 10 and puts it on the left, giving {9, 8}. Multiplication by a number gives
// the same result from either side, so it uses scale and needs no filled tensor.
Value arith(const ValueList& args, char op) {
  const std::string name(1, op);
  const Operand x = operande(name, arg(args, 1));
  const Operand y = operande(name, arg(args, 2));
  train::TensorRef r;
  if (x.isTensor && y.isTensor) {
    verifierDiffusion(*x.tensor, *y.tensor, name);
    r = train::binaryOp(x.tensor, y.tensor, op);
  } else if (x.isTensor) {
    if (op == '*')
      r = train::scale(x.tensor, y.num);
    else
      r = train::binaryOp(x.tensor, train::full(x.tensor->shape, y.num), op);
  } else if (y.isTensor) {
    if (op == '*')
      r = train::scale(y.tensor, x.num);
    else
      r = train::binaryOp(train::full(y.tensor->shape, x.num), y.tensor, op);
  } else {
    return intV(0);  // only reachable by calling the operator directly
  }
  return tenseurV(r);
}

Ref<NativeClass> buildTensorClass() {
  Ref<NativeClass> c = newNativeClass("tenseur");
  fns(*c->methods, kTenseurMethodes);
  getter(*c, "nom", [](Interp&, HostObject& o) { return strV(tenOf(o).name); });
  getter(*c, "gradientrequis", [](Interp&, HostObject& o) { return boolV(tenOf(o).requiresGrad); });
  // Accepts any script value by its truth. Only the flag changes; a graph already recorded is left
  // as it is.
  setter(*c, "gradientrequis", [](Interp&, HostObject& o, const Value& v) { tenOf(o).requiresGrad = truthy(v); });
  Ref<LTable> m = meta(*c);
  set(*m, "__add", fnV("tenseur.add", [](Interp&, const ValueList& args) -> ValueList { return {arith(args, '+')}; }));
  set(*m, "__sub", fnV("tenseur.sub", [](Interp&, const ValueList& args) -> ValueList { return {arith(args, '-')}; }));
  set(*m, "__mul", fnV("tenseur.mul", [](Interp&, const ValueList& args) -> ValueList { return {arith(args, '*')}; }));
  set(*m, "__unm", fnV("tenseur.unm", [](Interp& ctx, const ValueList& args) -> ValueList {
    // Negation is a scale by -1, so it shares the differentiable path of multiplication by a
    // number.
    return {tenseurV(train::scale(checkUser<TensorBox>(ctx, args, 1, "-", "tenseur").tensor, -1.0f))};
  }));
  set(*m, "__tostring", fnV("tenseur.texte", [](Interp& ctx, const ValueList& args) -> ValueList {
    return {strV(train::toText(*checkUser<TensorBox>(ctx, args, 1, "tenseur.texte", "tenseur").tensor))};
  }));
  return c;
}

// Each call makes a new box, so wrapping one tensor twice gives two script objects over the same
// data.
Value tenseurV(const train::TensorRef& t) {
  if (!t) return Value();
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildTensorClass);
  // The raw box created next is handed to wrapBox, and nothing here deletes it.
  auto* box = new TensorBox;
  box->tensor = t;
  return wrapBox(cls, box);
}

train::TensorRef checkTenseur(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  return checkUser<TensorBox>(ctx, args, i, fname, "tenseur").tensor;
}

// Order and duplicates are kept. The first item that is not a tensor raises, so the caller never
// receives a partial list.
std::vector<train::TensorRef> tenseurs(std::string_view fname, const Value& v) {
  std::vector<train::TensorRef> out;
  for (const Value& item : listItems(v)) {
    auto* box = item.kind == vkUser && item.u ? dynamic_cast<TensorBox*>(item.u) : nullptr;
    if (!box) rtError(std::string(fname) + " : liste de tenseurs attendue");
    out.push_back(box->tensor);
  }
  return out;
}

}  // namespace varno
