// paramCount and describe. Numbers are written with std::to_chars, which
// ignores the process locale: a script that sets a French locale must not
// turn "10000.0" into "10000,0".
#include "llm/model/inspect.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace varno::llm {

namespace {

std::string inspectNum(int64_t v) { return std::to_string(v); }

// v with exactly one digit after the point.
std::string inspectOneDecimal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

// The shortest decimal text that reads back to v, with ".0" after an
// integral value: 10000.0, 500000.0, 0.5, 1e-05. Plain digits from 1e-4 up
// to 1e16, an exponent outside (the way Python writes a float), so that a
// rope base never reads "5e+05".
std::string inspectShortest(double v) {
  char buf[64];
  const double mag = std::fabs(v);
  const bool plain = v == 0.0 || (mag >= 1e-4 && mag < 1e16);
  const auto r =
      std::to_chars(buf, buf + sizeof buf, v, plain ? std::chars_format::fixed : std::chars_format::scientific);
  if (r.ec != std::errc()) return "?";
  std::string s(buf, r.ptr);
  // Only an integral value written in plain digits gets ".0": "1e+20",
  // "inf" and "nan" are left as they are.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

int64_t paramCount(const InferenceModel& m) {
  int64_t total = 0;
  if (m.gguf)
    for (const auto& [name, ti] : m.gguf->tensors) total += numElements(ti);
  return total;
}

std::string describe(const InferenceModel& m) {
  const ModelConfig& c = m.config;
  // A model without blocks has no attention weights to name.
  const std::string attention = m.layers.empty() ? std::string("aucune couche") : ggmlTypeName(m.layers[0].wq.type);
  return "Modèle " + c.name + " [" + c.arch + "]\n" + "  couches=" + inspectNum(c.nLayers) +
         " dim=" + inspectNum(c.dim) + " ffn=" + inspectNum(c.hidden) + " têtes=" + inspectNum(c.nHeads) +
         " têtesKV=" + inspectNum(c.nKvHeads) + " dimTête=" + inspectNum(c.headDim) + "\n" +
         "  vocab=" + inspectNum(c.vocab) + " contexte=" + inspectNum(c.context) +
         " rope_base=" + inspectShortest(c.ropeBase) +
         " paramètres=" + inspectOneDecimal(double(paramCount(m)) / 1000000.0) + " M\n" + "  poids : " + attention +
         " (attention), " + ggmlTypeName(m.output.type) + " (sortie)";
}

}  // namespace varno::llm
