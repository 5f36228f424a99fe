// quantizeModel and mergeLora: one matrix decoded at a time, encoded bytes
// kept by the writer, vectors and untouched matrices borrowed from the
// input mappings until the single write at the end.
#include "llm/convert/convert.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "llm/errors.h"
#include "llm/gguf/reader.h"
#include "llm/gguf/writer.h"
#include "llm/model/lora.h"

namespace varno::llm {

namespace {

bool convertIsSensitive(const std::string& name) { return name == "token_embd.weight" || name == "output.weight"; }

// The types a sensitive matrix keeps when asked for; everything else would
// cost the embedding or the output too much precision.
bool convertKeepsSensitive(GgmlType t) {
  return t == GgmlType::gtF32 || t == GgmlType::gtF16 || t == GgmlType::gtQ8_0 || t == GgmlType::gtBF16;
}

// t when rows of rowLen values split into its blocks, else F16 (a partial
// block cannot be encoded, and F16 loses little).
GgmlType convertFitRow(GgmlType t, int64_t rowLen) {
  const int bs = blockSize(t);
  if (bs == 0) throw QuantError("type sans blocs : " + ggmlTypeName(t));
  return rowLen % bs == 0 ? t : GgmlType::gtF16;
}

void convertCopyRaw(GgufWriter& w, const GgufTensorInfo& ti) {
  addTensorRaw(w, ti.name, ti.dims, ti.type, ti.data, byteSize(ti));
}

// Closes the inputs on every way out, so a failed conversion leaves no
// mapping behind.
struct ConvertInputs {
  std::vector<GgufFileRef> files;
  ~ConvertInputs() {
    for (auto& f : files)
      if (f) close(*f);
  }
};

std::string convertNum(int64_t v) { return std::to_string(v); }

[[noreturn]] void convertLoraError(const std::string& name, const std::string& detail) {
  throw ModelError("adaptateur LoRA invalide pour " + displayableText(name) + " : " + detail);
}

std::string convertDims(const std::vector<int64_t>& d) {
  std::string s = "{";
  for (size_t i = 0; i < d.size(); ++i) s += (i ? ", " : "") + convertNum(d[i]);
  return s + "}";
}

// The rank of the pair of w after checking that A is [nc, r] and B is
// [r, nr] with nc, r >= 1: the merge loop then reads A, B and W in bounds.
int64_t convertCheckPair(const GgufTensorInfo& w, const GgufTensorInfo& a, const GgufTensorInfo& b) {
  if (w.dims.empty() || w.dims[0] < 1) convertLoraError(w.name, "lignes vides " + convertDims(w.dims));
  const int64_t nc = w.dims[0];
  const int64_t nr = numElements(w) / nc;
  if (a.dims.size() != 2 || a.dims[0] != nc || a.dims[1] < 1)
    convertLoraError(
        w.name, "lora_a de dimensions " + convertDims(a.dims) + ", {" + convertNum(nc) + ", rang} attendu (rang >= 1)");
  const int64_t r = a.dims[1];
  if (b.dims.size() != 2 || b.dims[0] != r || b.dims[1] != nr)
    convertLoraError(w.name, "lora_b de dimensions " + convertDims(b.dims) + ", {" + convertNum(r) + ", " +
                                 convertNum(nr) + "} attendu");
  return r;
}

}  // namespace

void quantizeModel(const std::string& src, const std::string& dst, GgmlType type, bool keepSensitive) {
  ConvertInputs in;
  GgufFileRef g = openGguf(src);
  in.files.push_back(g);
  auto w = newGgufWriter();
  copyMetadata(*w, *g, "");
  for (const auto& [name, ti] : g->tensors) {
    if (ti.dims.size() < 2) {
      convertCopyRaw(*w, ti);
      continue;
    }
    GgmlType t = type;
    if (keepSensitive && convertIsSensitive(name) && !convertKeepsSensitive(t)) t = GgmlType::gtQ8_0;
    t = convertFitRow(t, ti.dims[0]);
    addTensorF32(*w, name, ti.dims, tensorF32(*g, name), t);
  }
  write(*w, dst);
}

void mergeLora(const std::string& base, const std::string& adapter, const std::string& dst, GgmlType type) {
  ConvertInputs in;
  GgufFileRef g = openGguf(base);
  in.files.push_back(g);
  GgufFileRef a = openGguf(adapter);
  in.files.push_back(a);
  const double alpha = loraAlpha(*a, adapter);

  // Every pair is checked before the first matrix is decoded, so a bad
  // adapter fails at once and the loop below can trust every size.
  struct Pair {
    const GgufTensorInfo* a;
    const GgufTensorInfo* b;
    int64_t rank;
  };
  std::vector<Pair> pairs;
  pairs.reserve(g->tensors.size());
  for (const auto& [name, ti] : g->tensors) {
    const GgufTensorInfo* ta = a->tensors.find(name + ".lora_a");
    const GgufTensorInfo* tb = a->tensors.find(name + ".lora_b");
    if (ta == nullptr || tb == nullptr) {
      pairs.push_back({nullptr, nullptr, 0});
      continue;
    }
    if (name == "token_embd.weight")
      throw ModelError(
          "adaptateur LoRA refusé : token_embd.weight ne prend pas d'adaptateur (le modèle fusionné "
          "ne serait pas celui qui a été entraîné)");
    pairs.push_back({ta, tb, convertCheckPair(ti, *ta, *tb)});
  }
  // Without one pair the output would be a copy of the base reported as
  // merged: a model file given as adapter, or an adapter of another model.
  if (std::none_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.a != nullptr; }))
    throw ModelError(loraNoMatchMessage(*a, adapter, base));

  auto w = newGgufWriter();
  copyMetadata(*w, *g, "");
  size_t k = 0;
  for (const auto& [name, ti] : g->tensors) {
    const Pair& p = pairs[k++];
    if (p.a == nullptr) {
      convertCopyRaw(*w, ti);
      continue;
    }
    std::vector<float> W = tensorF32(*g, name);
    const std::vector<float> A = tensorF32(*a, p.a->name);
    const std::vector<float> B = tensorF32(*a, p.b->name);
    requireFiniteLora(A, p.a->name, adapter);
    requireFiniteLora(B, p.b->name, adapter);
    const int64_t nc = ti.dims[0], nr = int64_t(W.size()) / nc, r = p.rank;
    const float s = float(alpha / double(r));
    for (int64_t i = 0; i < nr; ++i) {
      float* row = W.data() + i * nc;
      for (int64_t j = 0; j < r; ++j) {
        const float x = B[size_t(i * r + j)] * s;
        // A zero is skipped: a fresh adapter costs one pass over B.
        if (x == 0.0f) continue;
        const float* arow = A.data() + j * nc;
        for (int64_t u = 0; u < nc; ++u) row[u] += arow[u] * x;
      }
    }
    // Finite factors can still overflow their sum: such a model is not
    // written, and the file at dst stays as it was.
    for (float x : W)
      if (!std::isfinite(x))
        throw ModelError("fusion LoRA refusée : " + displayableText(name) +
                         " fusionné contient une valeur non finie ; « " + displayableText(dst) + " » n'est pas écrit");
    // A merged matrix is written in its type when the encoder writes that type.
    const GgmlType t = isEncodableType(type) ? convertFitRow(type, nc) : GgmlType::gtF16;
    addTensorF32(*w, name, ti.dims, W, t);
  }
  write(*w, dst);
}

}  // namespace varno::llm
