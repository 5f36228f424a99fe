/*
 * Exposes GGUF files to scripts as objects, along with functions that re-quantise models, merge
 * LoRA adapters and try out weight types. Package functions read their script arguments into C++
 * values, call the llm library, and wrap the result as script values. An opened file lives in a
 * GgufBox, which methods reach through argument 1 after a check that it is still open. Long work
 * runs with the interpreter lock released, so a close may arrive in the middle of a decoding; the
 * box's closed flag, decoding count and pending flag then decide who unmaps the file. Two tables
 * bind script names to functions and also supply the package's documentation.
 */
#include "llm/pkg_gguf.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "lang/api.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "llm/convert/convert.h"
#include "llm/gguf/writer.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"
#include "llm/quant/quantize.h"

namespace varno {

namespace {

constexpr const char* kGgufWord = "fichier gguf";

// Accepts a closed object as well, which is what lets fermer be called again on it. Code that goes
// on to read the file should use ggufOpenBox instead.
GgufBox& ggufBox(Interp& ctx, const ValueList& args, std::string_view fname) {
  return checkUser<GgufBox>(ctx, args, 1, fname, kGgufWord);
}

GgufBox& ggufOpenBox(Interp& ctx, const ValueList& args, std::string_view fname) {
  GgufBox& b = ggufBox(ctx, args, fname);
  if (b.closed) rtError("fichier gguf fermé");
  return b;
}

// Marks the object closed and releases its mapping now, or, while
// decodings of it run, when the last of them ends.
void ggufClose(GgufBox& b) {
  // The program and the shutdown closer may both close the same object; the second call stops
  // here, so llm::close is not run twice for one box.
  if (b.closed) return;
  // Set before the count is looked at: from here ggufOpenBox refuses the object, so no new
  // decoding can join those still running and the count can only fall.
  b.closed = true;
  if (b.inFlight > 0) {
    b.unmapPending = true;
  } else {
    llm::close(*b.file);
  }
}

// Counts one decoding of b's file outside the lock for the life of the
// object. The count drops with the lock held again (the object ends after
// runUnlocked has taken it back), and a fermer that came meanwhile unmaps
// then.
class Decoding {
 public:
  // Copies the file reference as well as counting, so the destructor has its own handle for the
  // deferred close. Construct it with the lock held, since inFlight is a plain integer.
  explicit Decoding(GgufBox& b) : box_(b), file_(b.file) { ++box_.inFlight; }
  ~Decoding() {
    // With two decodings running, inFlight is 2 and a fermer sets only unmapPending. The first to
    // end brings the count to 1 and leaves the mapping alone; the second brings it to 0, clears
    // the flag and unmaps.
    if (--box_.inFlight == 0 && box_.unmapPending) {
      box_.unmapPending = false;
      llm::close(*file_);
    }
  }
  // A copy would lower the count twice for a single increment, and could unmap the file under
  // another decoding.
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;

 private:
  GgufBox& box_;
  llm::GgufFileRef file_;
};

// ---------------------------------------------------------------------------
// Package functions

ValueList ggufOuvrir(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 1, "ouvrir");
  llm::GgufFileRef f = nativeGuarded("ouvrir : ", [&] { return llm::openGguf(path); });
  Value v = ggufV(std::move(f));
  // The closer keeps the object (and its parsed record) until shutdown,
  // and closes it then unless the program did.
  Ref<GgufBox> keep(static_cast<GgufBox*>(v.u));
  // The lambda holds its own reference, so the box is still valid when the closer runs even if the
  // script dropped the object long before.
  addCloser(ctx, keep.get(), [keep] { ggufClose(*keep); });
  return {v};
}

ValueList ggufQuantifierModele(Interp& ctx, const ValueList& args) {
  const std::string src = checkPath(ctx, args, 1, "quantifiermodele");
  const std::string dst = checkPath(ctx, args, 2, "quantifiermodele");
  const llm::GgmlType t = weightTypeOf(optStr(ctx, args, 3, "quantifiermodele", "q4_k"));
  const bool keep = optBool(args, 4, true);
  // Paths, type and flag were all read into locals above, so the work done without the lock
  // touches no script value.
  runUnlocked(
      ctx, "quantifiermodele", [&] { llm::quantizeModel(src, dst, t, keep); }, nativeErrorText);
  return {strV(dst)};
}

ValueList ggufFusionnerLora(Interp& ctx, const ValueList& args) {
  const std::string base = checkPath(ctx, args, 1, "fusionnerlora");
  const std::string adapter = checkPath(ctx, args, 2, "fusionnerlora");
  const std::string dst = checkPath(ctx, args, 3, "fusionnerlora");
  const llm::GgmlType t = weightTypeOf(optStr(ctx, args, 4, "fusionnerlora", "q8_0"));
  runUnlocked(
      ctx, "fusionnerlora", [&] { llm::mergeLora(base, adapter, dst, t); }, nativeErrorText);
  return {strV(dst)};
}

ValueList ggufTypes(Interp&, const ValueList&) {
  using llm::GgmlType;
  // Kept by hand: a type missing here is missing from the script's list, whatever the other
  // functions accept. The names come out in this order.
  static const GgmlType kUsable[] = {GgmlType::gtF32,  GgmlType::gtF16,  GgmlType::gtQ4_0, GgmlType::gtQ4_1,
                                     GgmlType::gtQ5_0, GgmlType::gtQ5_1, GgmlType::gtQ8_0, GgmlType::gtQ4_K,
                                     GgmlType::gtQ5_K, GgmlType::gtQ6_K, GgmlType::gtBF16};
  std::vector<std::string> names;
  for (GgmlType t : kUsable) names.push_back(weightTypeName(t));
  return {stringsV(names)};
}

ValueList ggufBitsParPoids(Interp& ctx, const ValueList& args) {
  return {numV(llm::bitsPerWeight(weightTypeOf(checkStr(ctx, args, 1, "bitsparpoids"))))};
}

// Quantises the values, decodes them back and reports the byte count, the decoded values and the
// largest absolute error, so a script can judge a type on its own data.
ValueList ggufQuantifier(Interp& ctx, const ValueList& args) {
  const llm::GgmlType t = weightTypeOf(checkStr(ctx, args, 1, "quantifier"));
  const std::vector<float> x = toFloats("quantifier", arg(args, 2));
  const int64_t b = llm::blockSize(t);
  const int64_t n = int64_t(x.size());
  // Data is quantised in whole blocks. With a block of 32, 64 values pass while 40 are refused (40
  // % 32 = 8). Zero needs its own test because 0 % b is 0 and would otherwise pass.
  if (n == 0 || n % b != 0)
    rtError("quantifier : le nombre de valeurs doit être un multiple de " + std::to_string(b) + " pour " +
            weightTypeName(t));
  std::vector<uint8_t> bytes;
  std::vector<float> back;
  nativeGuarded("quantifier : ", [&] {
    bytes = llm::quantize(t, x);
    back = llm::dequantRow(t, bytes.data(), n);
  });
  double err = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = std::fabs(double(x[size_t(i)]) - double(back[size_t(i)]));
    // NaN differences are passed over, for instance when a value and its decoded form are the same
    // infinity. For values 1.0 and -0.5 read back as 0.75 and -0.5, err ends at 0.25.
    if (!std::isnan(d) && d > err) err = d;
  }
  return {record({{"octets", intV(int64_t(bytes.size()))}, {"valeurs", floatsV(back)}, {"erreur", numV(err)}})};
}

// ---------------------------------------------------------------------------
// Methods

ValueList ggufDecrire(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "decrire");
  return {strV(llm::describe(*f, optInt(ctx, args, 2, "decrire", 10)))};
}

ValueList ggufExiste(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "existe");
  return {boolV(llm::has(*f, checkStr(ctx, args, 2, "existe")))};
}

ValueList ggufValeurMethode(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "valeur");
  // A missing key gives a null pointer here and nil to the script, whereas texte, entier and reel
  // take a default.
  const llm::GgufValueRef* v = f->metadata.find(checkStr(ctx, args, 2, "valeur"));
  return {ggufValeur(v ? v->get() : nullptr)};
}

ValueList ggufTexte(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "texte");
  const std::string key = checkStr(ctx, args, 2, "texte");
  return {strV(llm::getStr(*f, key, optStr(ctx, args, 3, "texte", "")))};
}

ValueList ggufEntier(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "entier");
  const std::string key = checkStr(ctx, args, 2, "entier");
  return {intV(llm::getInt(*f, key, optInt(ctx, args, 3, "entier", 0)))};
}

ValueList ggufReel(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "reel");
  const std::string key = checkStr(ctx, args, 2, "reel");
  return {numV(llm::getFloat(*f, key, optNum(ctx, args, 3, "reel", 0.0)))};
}

ValueList ggufCles(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "cles");
  std::vector<std::string> keys;
  keys.reserve(f->metadata.size());
  for (const auto& [k, v] : f->metadata) keys.push_back(k);
  return {stringsV(keys)};
}

// Builds its records from the parsed tensor descriptions without decoding any values, so unlike
// tenseur it needs no Decoding count.
ValueList ggufTenseurs(Interp& ctx, const ValueList& args) {
  llm::GgufFileRef f = checkGguf(ctx, args, "tenseurs");
  std::vector<Value> out;
  out.reserve(f->tensors.size());
  for (const auto& entry : f->tensors) {
    const llm::GgufTensorInfo& ti = entry.second;
    const std::string& name = entry.first;
    out.push_back(nativeGuarded("tenseurs : ", [&] {
      return record({{"nom", strV(name)},
                     {"type", strV(weightTypeName(ti.type))},
                     {"dims", intsV(ti.dims)},
                     {"elements", intV(llm::numElements(ti))},
                     {"octets", intV(llm::byteSize(ti))}});
    }));
  }
  return {listV(out)};
}

// The closed test and the count taken by Decoding both come before runUnlocked lets the lock go.
// Moving either into the unlocked part would let a fermer unmap the file between them.
ValueList ggufTenseur(Interp& ctx, const ValueList& args) {
  GgufBox& box = ggufOpenBox(ctx, args, "tenseur");
  const std::string name = checkStr(ctx, args, 2, "tenseur");
  const int64_t max = optInt(ctx, args, 3, "tenseur", 0);
  // args holds the object, so the box outlives the decoding; the count
  // keeps a fermer from another task from unmapping under it.
  llm::GgufFileRef f = box.file;
  std::vector<float> values;
  {
    // The inner block ends the count as soon as the values are decoded, so a waiting unmap is not
    // held up by building the list. The destructor also drops the count if the decoding throws.
    Decoding decoding(box);
    values = runUnlocked(
        ctx, "tenseur", [&] { return llm::tensorF32(*f, name); }, nativeErrorText);
  }
  // The tensor is decoded whole before the cut, so max shortens the returned list but not the
  // decoding. With 4096 values, max 10 keeps the first ten; zero, a negative max or one of 4096
  // and more keeps them all.
  if (max > 0 && max < int64_t(values.size())) values.resize(size_t(max));
  return {floatsV(values)};
}

ValueList ggufFermer(Interp& ctx, const ValueList& args) {
  ggufClose(ggufBox(ctx, args, "fermer"));
  return {boolV(true)};
}

constexpr NativeDef kGgufFns[] = {
    {"ouvrir", "gguf.ouvrir(chemin)", "Ouvre un fichier GGUF (lecture seule, mappé en mémoire).", ggufOuvrir},
    {"quantifiermodele", "gguf.quantifiermodele(entree, sortie[, type=\"q4_k\", garder_sortie=vrai])",
     "Re-quantifie un modèle (f32, f16, bf16, q8_0, q6_k, q5_k, q5_0, q5_1, q4_k, q4_0, q4_1...).",
     ggufQuantifierModele},
    {"fusionnerlora", "gguf.fusionnerlora(base, adaptateur, sortie[, type=\"q8_0\"])",
     "Fusionne un adaptateur LoRA dans un nouveau modèle autonome.", ggufFusionnerLora},
    {"types", "gguf.types()", "Types de poids utilisables pour la quantification.", ggufTypes},
    {"bitsparpoids", "gguf.bitsparpoids(type)", "Nombre moyen de bits par poids d'un type.", ggufBitsParPoids},
    {"quantifier", "gguf.quantifier(type, valeurs)", "Quantifie puis relit une liste : {octets=, valeurs=, erreur=}.",
     ggufQuantifier},
};

// The object itself is argument 1 of a method, so the first parameter shown in these signatures is
// read as argument 2.
constexpr NativeDef kGgufMethodes[] = {
    {"decrire", "g:decrire([max_tenseurs])", "Résumé du fichier.", ggufDecrire},
    {"existe", "g:existe(cle)", "Vrai si la métadonnée existe.", ggufExiste},
    {"valeur", "g:valeur(cle)", "Valeur d'une métadonnée (nombre, texte, logique ou liste).", ggufValeurMethode},
    {"texte", "g:texte(cle[, defaut])", "Métadonnée texte.", ggufTexte},
    {"entier", "g:entier(cle[, defaut])", "Métadonnée entière.", ggufEntier},
    {"reel", "g:reel(cle[, defaut])", "Métadonnée réelle.", ggufReel},
    {"cles", "g:cles()", "Liste des clefs de métadonnées.", ggufCles},
    {"tenseurs", "g:tenseurs()", "Liste des tenseurs : {nom=, type=, dims=, elements=, octets=}.", ggufTenseurs},
    {"tenseur", "g:tenseur(nom[, max])", "Valeurs d'un tenseur (déquantifiées).", ggufTenseur},
    {"fermer", "g:fermer()", "Ferme le fichier (propriétés : version, chemin, alignement, architecture).", ggufFermer},
};

// Makes no closed test, which is why the properties still answer after fermer. The cast is
// unchecked: use it only from getters of the class that ggufV wraps around a GgufBox.
const llm::GgufFile& ggufFileOf(HostObject& o) { return *static_cast<GgufBox&>(o).file; }

Ref<NativeClass> buildGgufClass() {
  Ref<NativeClass> c = newNativeClass("gguf");
  fns(*c->methods, kGgufMethodes);
  getter(*c, "version", [](Interp&, HostObject& o) { return intV(ggufFileOf(o).version); });
  getter(*c, "chemin", [](Interp&, HostObject& o) { return strV(ggufFileOf(o).path); });
  getter(*c, "alignement", [](Interp&, HostObject& o) { return intV(ggufFileOf(o).alignment); });
  // Gives an empty string when the file has no such key.
  getter(*c, "architecture",
         [](Interp&, HostObject& o) { return strV(llm::getStr(ggufFileOf(o), "general.architecture", "")); });
  return c;
}

Value openGgufLib(Interp&) {
  auto lib = newLib();
  fns(*lib, kGgufFns);
  return tableV(lib);
}

}  // namespace

// The returned reference does not hold the mapping open, as a close acts on the file whoever
// refers to it. A caller that reads tensor data with the lock released needs a Decoding on the
// box, as tenseur has.
llm::GgufFileRef checkGguf(Interp& ctx, const ValueList& args, std::string_view fname) {
  return ggufOpenBox(ctx, args, fname).file;
}

Value ggufV(llm::GgufFileRef file) {
  // Each thread has its own cache, so threads do not contend for one here.
  static thread_local NativeClassCache cache;
  NativeClass& cls = cache.get(buildGgufClass);
  // ouvrir casts the wrapped object back to GgufBox, so the type created here and that cast must
  // change together.
  auto* box = new GgufBox;
  box->file = std::move(file);
  return wrapBox(cls, box);
}

Value ggufValeur(const llm::GgufValue* v) {
  using K = llm::GgufValueKind;
  if (v == nullptr) return Value();
  // Integer and float kinds are settled by these two tests, leaving the switch with booleans,
  // strings and arrays; any other kind becomes nil.
  if (llm::isIntegerKind(v->kind)) return intV(v->i);
  if (llm::isFloatKind(v->kind)) return numV(v->f);
  switch (v->kind) {
    case K::gvBool: return boolV(v->b);
    case K::gvString: return strV(v->s);
    case K::gvArray: {
      std::vector<Value> items;
      items.reserve(v->arr.size());
      // Recurses for each element, so an array inside an array becomes a list inside a list, and a
      // null element becomes nil in its place.
      for (const llm::GgufValueRef& e : v->arr) items.push_back(ggufValeur(e.get()));
      return listV(items);
    }
    default: return Value();
  }
}

void initGguf() {
  registerPackage(
      {"gguf", "Fichiers GGUF : métadonnées, tenseurs, quantification, fusion LoRA", false, openGgufLib, [] {
         // The documentation is built from the same tables that bind the functions, so a new entry
         // there is both callable and documented.
         return docs("gguf", {kGgufFns, kGgufMethodes});
       }});
}

}  // namespace varno
