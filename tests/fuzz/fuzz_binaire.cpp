// binaire.decoder (from the start and from a position) and binaire.taille
// on an arbitrary format and bytes, and binaire.dehex on the bytes: the
// first byte gives the format's length (its low six bits) and the position,
// the format follows, the rest is the data.
#include "lang/api.h"
#include "packages/pkg_binaire.h"
#include "tests/fuzz/harness.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    registerPackage(binairePackage());
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  size_t formatSize = std::min<size_t>(data[0] & 63, size - 1);
  Value format = strV(fuzz::bytes(data + 1, formatSize));
  Value payload = strV(fuzz::bytes(data + 1 + formatSize, size - 1 - formatSize));
  fuzz::Session s;
  Interp& in = s.interp();
  // From the first byte's two high bits: the position to decode from.
  Value from = intV(int64_t(data[0] >> 6) - 1);
  const std::pair<const char*, ValueList> calls[] = {
      {"decoder", {format, payload}}, {"decoder", {format, payload, from}}, {"taille", {format}}, {"dehex", {payload}}};
  for (const auto& [name, args] : calls) {
    try {
      call(in, fuzz::packageFunction(in, "binaire", name), args);
    } catch (const VarnoError&) {
    }
  }
  return 0;
}
